// Every class of the statement tree, with the codes the grammar stores in it: include this one header to
// build, walk or rewrite a tree.
#pragma once

#include "zsqltokens.h"
#include "zsqlexpression.h"
#include "zsqltableref.h"
#include "zsqlscalars.h"
#include "zsqlcolumns.h"
#include "zsqlconditions.h"
#include "zsqljoins.h"
#include "zsqlselect.h"
#include "zsqlstatements.h"
#include "zsqltabledef.h"
#include "zsqlassignment.h"
