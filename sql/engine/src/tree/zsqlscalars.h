// Scalars: every value a statement names. The scalar base class, the literal classes (character, boolean,
// numbers, dates and times), the `table.*` item, the function references (COUNT, AVG, MIN, MAX, SUM and
// VALUELIST), cloneScalar, the deep copy of any scalar by its run-time class, and ZSQLFoldedText, a text as
// a comparison of texts sees it.
//
// A literal keeps its value as the node's text; SQL NULL is a literal whose null flag is set and whose
// text is empty. A minus sign written before a numeric literal is part of its value: the parser records
// the sign with SetKind, and a numeric literal's text then carries it, so WHERE X = -5 searches for -5.
#pragma once

#include <string>

#include "zsqlexpression.h"

class ZSQLChar;
class ZSQLColumnRef;

class ZSQLScalar : public virtual ZSQLExpression {
public:
    ZSQLScalar() = default;
    // Copies kind only (the virtual base starts empty).
    ZSQLScalar(const ZSQLScalar& other) : ZSQLExpression(), kind(other.kind) {}
    ~ZSQLScalar() override = default;

    virtual bool IsLiteral() const { return false; }
    // The scalar as a column or a character literal, asked for every execution of a kept statement (a
    // dynamic_cast walks the class graph each time): the node itself when it is one, else NULL.
    virtual ZSQLColumnRef* AsColumnRef() { return nullptr; }
    virtual ZSQLChar* AsChar() { return nullptr; }

    // The sign written in front of a literal: 0 none, 1 plus, 2 minus (ZSQLSignKind). Setting the minus
    // sign on a numeric literal negates its text; taking it away again restores the text.
    void SetKind(int value);
    int GetKind() const { return kind; }

protected:
    int kind = 0;
};

// A character literal: the characters as written, quotes removed. An exact literal (written #'...', as the
// driver writes every parameter value) stands for its characters alone: compared with =, <>, <, >, <=, >=
// or BETWEEN its "%" is no wildcard. LIKE reads its pattern rules in either kind.
class ZSQLChar : public virtual ZSQLScalar {
public:
    ZSQLChar() = default;
    explicit ZSQLChar(const char* value) { SetValue(value); }
    // Copies text, kind, null flag, exactness and quoting (a copy of SQL NULL stays NULL); the alias is not
    // copied.
    ZSQLChar(const ZSQLChar& other);
    ~ZSQLChar() override = default;
    // Copies the text of other unless it is this very object.
    ZSQLChar& operator=(const ZSQLChar& other);

    bool IsLiteral() const override { return true; }
    ZSQLChar* AsChar() override { return this; }
    // NULL sets an empty text.
    void SetValue(const char* value) { SetText(value); }
    void SetExact(bool value) { exact = value; }
    bool IsExact() const { return exact; }
    // Written in double quotes: the name of a column where the statement's tables have one of that name.
    void SetQuotedName(bool value) { quotedName = value; }
    bool IsQuotedName() const { return quotedName; }

private:
    bool exact = false;
    bool quotedName = false;
};

// A boolean literal with the text "true" or "false".
class ZSQLBoolean : public virtual ZSQLScalar {
public:
    ZSQLBoolean() = default;
    explicit ZSQLBoolean(bool value) { SetValue(value); }
    ZSQLBoolean(const ZSQLBoolean& other);
    ~ZSQLBoolean() override = default;

    bool IsLiteral() const override { return true; }
    void SetValue(bool value) { SetText(value ? "true" : "false"); }
    // True unless the text equals "false" ignoring case.
    bool GetValue() const;
};

// A number; base of ZSQLInt and ZSQLFloat, built bare for NUMERIC values read back from a result set.
class ZSQLNumeric : public virtual ZSQLScalar {
public:
    ZSQLNumeric() = default;
    ZSQLNumeric(const ZSQLNumeric& other);
    ~ZSQLNumeric() override = default;

    bool IsLiteral() const override { return true; }

    // Puts a minus sign in front of the text, or takes it away. A zero stays unsigned.
    void Negate();
};

class ZSQLInt : public ZSQLNumeric {
public:
    ZSQLInt() = default;
    explicit ZSQLInt(int value) { SetValue(value); }
    ZSQLInt(const ZSQLInt& other) : ZSQLExpression(), ZSQLScalar(other), ZSQLNumeric(other) {}
    ~ZSQLInt() override = default;
    ZSQLInt& operator=(const ZSQLInt& other);

    // Writes the decimal form.
    void SetValue(int value);
    // The leading decimal integer of the text, 0 when there is none (saturated at the int range).
    int GetValue() const;
};

class ZSQLFloat : public ZSQLNumeric {
public:
    ZSQLFloat() = default;
    explicit ZSQLFloat(double value) { SetValue(value); }
    ZSQLFloat(const ZSQLFloat& other) : ZSQLExpression(), ZSQLScalar(other), ZSQLNumeric(other) {}
    ~ZSQLFloat() override = default;
    ZSQLFloat& operator=(const ZSQLFloat& other);

    // Writes the value with two decimals ("%.02f", so 2 gives 2.00) when that text is exactly the value;
    // any other value is written with the shortest fixed-point digits that give it back exactly, so 0.001
    // stays 0.001. No length limit applies.
    void SetValue(double value);
    // The leading floating-point number of the text, 0 when there is none.
    double GetValue() const;
};

// A date or a time; base of ZSQLDate and ZSQLTime.
class ZSQLTimestamp : public virtual ZSQLScalar {
public:
    ZSQLTimestamp() = default;
    ZSQLTimestamp(const ZSQLTimestamp& other);
    ~ZSQLTimestamp() override = default;
    ZSQLTimestamp& operator=(const ZSQLTimestamp& other);

    bool IsLiteral() const override { return true; }

    // Rewrites a date text into the date form of the kernel session. True when the text was a date and
    // has been rewritten (a NULL text sets the null flag and is true); false when it is not a date, the
    // text then stays as it was.
    bool SetDateText(const char* value);
};

// A date in the session's date form.
class ZSQLDate : public virtual ZSQLTimestamp {
public:
    ZSQLDate() = default;
    ZSQLDate(const ZSQLDate& other);
    // Takes other's text and rewrites it with SetDateText; when that fails the text stays other's text.
    explicit ZSQLDate(const ZSQLExpression* other);
    ~ZSQLDate() override = default;
};

// A time as written: hours, minutes and optional seconds separated by colons.
class ZSQLTime : public virtual ZSQLTimestamp {
public:
    ZSQLTime() = default;
    ZSQLTime(const ZSQLTime& other);
    // Takes other's text unchanged.
    explicit ZSQLTime(const ZSQLExpression* other);
    ~ZSQLTime() override = default;
};

// A binary value; only its class is read (type tests of result values).
class ZSQLBinary : public virtual ZSQLScalar {
public:
    ZSQLBinary() = default;
    ZSQLBinary(const ZSQLBinary& other);
    ~ZSQLBinary() override = default;
    bool IsLiteral() const override { return true; }
};

// A select item written as a qualifier followed by `.*`; its text holds the qualifier as written.
class ZSQLAllColumns : public virtual ZSQLScalar {
public:
    ZSQLAllColumns() = default;
    explicit ZSQLAllColumns(const char* qualifier) { SetText(qualifier); }
    ZSQLAllColumns(const ZSQLAllColumns& other);
    ~ZSQLAllColumns() override = default;
};

// The base of the function references.
class ZSQLComplexPrimary : public virtual ZSQLScalar {
public:
    ZSQLComplexPrimary() = default;
    ZSQLComplexPrimary(const ZSQLComplexPrimary& other) : ZSQLExpression(), ZSQLScalar(other) {}
    ~ZSQLComplexPrimary() override = default;
};

// An aggregate (COUNT, AVG, MIN, MAX, SUM) or VALUELIST in a select list. Owns its argument.
class ZSQLFunctionRef : public virtual ZSQLComplexPrimary {
public:
    // Room of the name field, terminator included.
    static constexpr int kNameSize = 64;

    ZSQLFunctionRef();
    explicit ZSQLFunctionRef(const char* functionName);
    // Copies name and distinct flag and the argument by cloneScalar; the scalar part starts at defaults.
    ZSQLFunctionRef(const ZSQLFunctionRef& other);
    ~ZSQLFunctionRef() override;

    // Empties out and appends the name.
    void GetName(CStringBuffer& out) const;
    const char* GetNamePtr() const { return name; }
    // Stores a name of at most kNameSize - 1 characters and returns true; a longer name is refused (the
    // name stays as it was) and false is returned. NULL sets an empty name.
    bool SetName(const char* value);
    ZSQLScalar* GetArgument() const { return argument; }
    // Stores the pointer and takes ownership; a previous argument is not deleted.
    void SetArgument(ZSQLScalar* value) { argument = value; }
    bool IsDistinct() const { return distinct; }
    void SetDistinct(bool value) { distinct = value; }

protected:
    char name[kNameSize] = {};
    ZSQLScalar* argument = nullptr;
    bool distinct = false;
};

// VALUELIST(column, 'separator'[, count | , first, last]): the values of the parts of a part-record field,
// joined by the separator.
class ZSQLVListFunctionRef : public virtual ZSQLFunctionRef {
public:
    static constexpr int kSeparatorSize = 64;

    ZSQLVListFunctionRef();
    // As ZSQLFunctionRef's copy, plus separator, count, first and last.
    ZSQLVListFunctionRef(const ZSQLVListFunctionRef& other);
    ~ZSQLVListFunctionRef() override = default;

    // NULL sets an empty separator; a text of kSeparatorSize - 1 characters or more keeps its first
    // kSeparatorSize - 1 characters.
    void SetSeparator(const char* value);
    void GetSeparator(CStringBuffer& out) const { out.set(separator, -1); }
    // VALUELIST(column, 'sep', n): count n, first 1, last -1.
    void SetCount(int n);
    // VALUELIST(column, 'sep', a, b): count -1, first a, last b.
    void SetRange(int firstPart, int lastPart);
    int GetCount() const { return count; }
    int GetFirst() const { return first; }
    int GetLast() const { return last; }

protected:
    char separator[kSeparatorSize] = {};
    int count = -1;
    int first = -1;
    int last = -1;
};

// The aggregate factories: a new function reference with its name set.
ZSQLFunctionRef* newCountRef();
ZSQLFunctionRef* newSumRef();
ZSQLFunctionRef* newMaxRef();
ZSQLFunctionRef* newMinRef();
ZSQLFunctionRef* newAvgRef();

// A new deep copy of s of the same run-time class; NULL only for NULL. Every scalar class is copied:
// literals (text, kind and null flag), column references (their copy constructor), function references
// with their arguments, `table.*` items, arithmetic operations with both sides, and scalar subselects
// with their whole SELECT and any fetched value.
ZSQLScalar* cloneScalar(const ZSQLScalar* s);

// A text as DISTINCT, UNION and a comparison of texts see it: folded to one case as the kernel folds a
// text (every other character and blank counting); byte for byte when the kernel cannot fold it.
std::string ZSQLFoldedText(const char* text, int length);
