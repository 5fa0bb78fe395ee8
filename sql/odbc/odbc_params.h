// odbc_params.h - helpers of statement text and parameters that other concerns share.
#ifndef ODBC_PARAMS_H
#define ODBC_PARAMS_H

#include <string>

// Writes a second quote character before every quote character of text, so that each stands for one
// inside a literal quoted with it ('O''Brien').
void doubleQuoteChar(std::string& text, char quote);

#endif // ODBC_PARAMS_H
