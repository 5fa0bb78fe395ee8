// Search terms against storage: which records (and parts) of a base hold a value that a term accepts.
//
// How values compare (the same rules serve FIND, the WHERE of a SELECT, joins, SORT and GROUP):
// - INTEGER and NUMBER by numeric value (the items' nkey);
// - DATE and TIME by value: the term's value is read in the session's date form (times as h:mm[:ss]) and
//   compared with the items' canonical YYYY-MM-DD / hh:mm:ss keys;
// - PHRASE, STRING and other character fields as whole items, ignoring case (the items' skey, folded
//   the way the kernel folds stored values);
// - TEXT by words: a value of one word matches a word of the text, a value of several words matches
//   those words standing next to each other in one paragraph.
// A value that cannot be read as the field's type (a word for an INTEGER field, say) matches nothing.
// Wildcards ($ any run, ! one character) match the folded key of character fields, the words of TEXT,
// and the displayed text of the other types.
//
// Every term is one or two indexed queries on the items or words tables: equality and ranges use the key
// indexes, a wildcard pattern with a literal start scans only the key range of that start.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include "zk_search_impl.h"

namespace zk {

// --------------------------------------------------------------------------------------------------- hits

ptrdiff_t Hits::Find(int32_t rid) const {
    auto it = std::lower_bound(rids.begin(), rids.end(), rid);
    if (it == rids.end() || *it != rid) return -1;
    return it - rids.begin();
}

bool Hits::HasPart(size_t index, int32_t part) const {
    auto b = parts.begin() + partBegin[index], e = parts.begin() + partBegin[index + 1];
    return std::binary_search(b, e, part);
}

void Hits::Add(int32_t rid, const std::vector<int32_t>& recordParts) {
    rids.push_back(rid);
    parts.insert(parts.end(), recordParts.begin(), recordParts.end());
    partBegin.push_back(static_cast<uint32_t>(parts.size()));
}

namespace {

// Sorts record numbers and removes repeats: through a bitmap when they lie close together (the hits of a
// term over a large base), else by sorting.
void SortUnique(std::vector<int32_t>& rids) {
    if (rids.size() < 2) return;
    if (std::is_sorted(rids.begin(), rids.end())) {
        rids.erase(std::unique(rids.begin(), rids.end()), rids.end());
        return;
    }
    auto [lo, hi] = std::minmax_element(rids.begin(), rids.end());
    int64_t low = *lo, span = static_cast<int64_t>(*hi) - low + 1;
    if (span / 64 > static_cast<int64_t>(rids.size()) * 4) {
        std::sort(rids.begin(), rids.end());
        rids.erase(std::unique(rids.begin(), rids.end()), rids.end());
        return;
    }
    std::vector<uint64_t> bits(static_cast<size_t>(span / 64 + 1), 0);
    for (int32_t rid : rids) {
        size_t at = static_cast<size_t>(rid - low);
        bits[at / 64] |= uint64_t{1} << (at % 64);
    }
    rids.clear();
    for (size_t w = 0; w < bits.size(); ++w)
        for (uint64_t word = bits[w]; word; word &= word - 1)
            rids.push_back(static_cast<int32_t>(
                low + static_cast<int64_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(word)))));
}

} // namespace

Hits Hits::FromPairs(std::vector<std::pair<int32_t, int32_t>>& pairs, bool partLevel) {
    if (!partLevel) {
        std::vector<int32_t> rids;
        rids.reserve(pairs.size());
        for (const auto& p : pairs)
            rids.push_back(p.first);
        return FromRids(std::move(rids));
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    Hits h;
    h.rids.reserve(pairs.size());
    for (size_t i = 0; i < pairs.size();) {
        int32_t rid = pairs[i].first;
        h.rids.push_back(rid);
        for (; i < pairs.size() && pairs[i].first == rid; ++i)
            if (partLevel && pairs[i].second > 0) h.parts.push_back(pairs[i].second);
        h.partBegin.push_back(static_cast<uint32_t>(h.parts.size()));
    }
    return h;
}

Hits Hits::FromRids(std::vector<int32_t> rids) {
    SortUnique(rids);
    Hits h;
    h.rids = std::move(rids);
    h.partBegin.assign(h.rids.size() + 1, 0);
    return h;
}

namespace {

// The union of the parts of a[i] and b[j].
void MergeParts(const Hits& a, size_t i, const Hits* b, size_t j, std::vector<int32_t>& out) {
    out.assign(a.parts.begin() + a.partBegin[i], a.parts.begin() + a.partBegin[i + 1]);
    if (b) {
        size_t mid = out.size();
        out.insert(out.end(), b->parts.begin() + b->partBegin[j], b->parts.begin() + b->partBegin[j + 1]);
        std::inplace_merge(out.begin(), out.begin() + static_cast<ptrdiff_t>(mid), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
}

} // namespace

Hits Intersect(const Hits& a, const Hits& b) {
    Hits r;
    std::vector<int32_t> parts;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.rids[i] < b.rids[j]) {
            ++i;
        } else if (b.rids[j] < a.rids[i]) {
            ++j;
        } else {
            MergeParts(a, i, &b, j, parts);
            r.Add(a.rids[i], parts);
            ++i, ++j;
        }
    }
    return r;
}

Hits Unite(const Hits& a, const Hits& b) {
    Hits r;
    std::vector<int32_t> parts;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j >= b.size() || (i < a.size() && a.rids[i] < b.rids[j])) {
            MergeParts(a, i, nullptr, 0, parts);
            r.Add(a.rids[i++], parts);
        } else if (i >= a.size() || b.rids[j] < a.rids[i]) {
            MergeParts(b, j, nullptr, 0, parts);
            r.Add(b.rids[j++], parts);
        } else {
            MergeParts(a, i, &b, j, parts);
            r.Add(a.rids[i], parts);
            ++i, ++j;
        }
    }
    return r;
}

Hits Subtract(const Hits& a, const Hits& b) {
    Hits r;
    std::vector<int32_t> parts;
    size_t j = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        while (j < b.size() && b.rids[j] < a.rids[i])
            ++j;
        if (j < b.size() && b.rids[j] == a.rids[i]) continue;
        MergeParts(a, i, nullptr, 0, parts);
        r.Add(a.rids[i], parts);
    }
    return r;
}

namespace {

bool InHits(const Hits& h, bool partLevel, int32_t rid, int32_t part) {
    ptrdiff_t i = h.Find(rid);
    if (i < 0) return false;
    if (!partLevel || part < 0) return true;
    return h.HasPart(static_cast<size_t>(i), part);
}

} // namespace

bool TermMatches(const TermResult& t, int32_t rid, int32_t part) {
    if (rid == 0) return t.mode == TermResult::Mode::Empty;
    switch (t.mode) {
    case TermResult::Mode::Positive:
        return InHits(t.hits, t.partLevel, rid, part);
    case TermResult::Mode::Empty:
        return !InHits(t.hits, t.partLevel, rid, part);
    case TermResult::Mode::NotEqual:
        return InHits(t.hits, t.partLevel, rid, part) && !InHits(t.equal, t.partLevel, rid, part);
    }
    return false;
}

// ------------------------------------------------------------------------------------------------- keys

int CompareKeys(const Key& a, const Key& b) {
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    if (a.kind == Key::Kind::Number) return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
    if (a.kind == Key::Kind::Text) {
        int c = a.text.compare(b.text);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return 0;
}

bool operator==(const Key& a, const Key& b) {
    return CompareKeys(a, b) == 0;
}

namespace {

// A decimal number: optional sign, digits with an optional fraction. Nothing else is a number here.
bool ParseNumber(const std::string& text, double& out) {
    size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9')
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9')
            ++i, ++digits;
    }
    size_t end = i;
    while (i < n && text[i] == ' ')
        ++i;
    if (digits == 0 || i != n) return false;
    out = std::strtod(text.substr(start, end - start).c_str(), nullptr);
    return std::isfinite(out);
}

} // namespace

Key KeyOf(int32_t type, const std::string& value, int32_t charset) {
    Key k;
    switch (type) {
    case ZDB_TYPE_INTEGER:
    case ZDB_TYPE_NUMBER:
        if (ParseNumber(value, k.number)) {
            k.kind = Key::Kind::Number;
        } else {
            k.kind = Key::Kind::Text;
            k.text = FoldKey(value, charset);
        }
        break;
    case ZDB_TYPE_DATE:
    case ZDB_TYPE_TIME:
        k.kind = Key::Kind::Text;
        k.text = value; // stored forms are YYYY-MM-DD and hh:mm:ss, which sort as texts
        break;
    default:
        k.kind = Key::Kind::Text;
        k.text = FoldKey(value, charset);
        break;
    }
    return k;
}

std::string At(size_t pos) {
    return "at position " + std::to_string(pos);
}

namespace {

// ------------------------------------------------------------------------------------------- patterns

size_t CharLength(std::string_view s, size_t i, bool utf8) {
    if (!utf8) return 1;
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(n, s.size() - i);
}

// Matches s against a pattern whose literal characters are folded as s is.
bool MatchPattern(const ccl::Pattern& p, std::string_view s, bool utf8) {
    size_t pi = 0, si = 0, starP = std::string::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.text.size() && p.mark[pi] == ccl::Pattern::kOneChar) {
            ++pi;
            si += CharLength(s, si, utf8);
        } else if (pi < p.text.size() && p.mark[pi] == ccl::Pattern::kLiteral && p.text[pi] == s[si]) {
            ++pi;
            ++si;
        } else if (pi < p.text.size() && p.mark[pi] == ccl::Pattern::kAnyRun) {
            starP = pi++;
            starS = si;
        } else if (starP != std::string::npos) {
            pi = starP + 1;
            starS += CharLength(s, starS, utf8);
            si = starS;
        } else {
            return false;
        }
    }
    while (pi < p.text.size() && p.mark[pi] == ccl::Pattern::kAnyRun)
        ++pi;
    return pi == p.text.size();
}

ccl::Pattern FoldPattern(const ccl::Pattern& p, int32_t charset) {
    ccl::Pattern f = p;
    f.text = FoldKey(p.text, charset); // folding keeps lengths, so the marks stay in place
    for (size_t i = 0; i < f.text.size(); ++i)
        if (f.mark[i] != ccl::Pattern::kLiteral) f.text[i] = static_cast<char>(f.mark[i]);
    return f;
}

// The smallest text greater than every text that starts with prefix ("" when there is none).
std::string PrefixEnd(std::string prefix) {
    while (!prefix.empty()) {
        unsigned char last = static_cast<unsigned char>(prefix.back());
        if (last < 0xFF) {
            prefix.back() = static_cast<char>(last + 1);
            return prefix;
        }
        prefix.pop_back();
    }
    return prefix;
}

bool IsWordByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80;
}

// The words of a pattern for a TEXT field: runs of word characters and wildcards, each folded and cut the
// way stored words are.
std::vector<ccl::Pattern> PatternWords(const ccl::Pattern& p, int32_t charset) {
    std::vector<ccl::Pattern> words;
    ccl::Pattern cur;
    size_t literal = 0;
    auto flush = [&] {
        if (!cur.text.empty()) words.push_back(FoldPattern(cur, charset));
        cur = ccl::Pattern();
        literal = 0;
    };
    for (size_t i = 0; i < p.text.size(); ++i) {
        if (p.mark[i] != ccl::Pattern::kLiteral) {
            cur.AddWildcard(static_cast<ccl::Pattern::Mark>(p.mark[i]));
        } else if (IsWordByte(static_cast<unsigned char>(p.text[i]))) {
            if (literal < kMaxWord) cur.AddLiteral(p.text[i]);
            ++literal;
        } else {
            flush();
        }
    }
    flush();
    return words;
}

// ------------------------------------------------------------------------------------------------ SQL

enum class Domain { Number, Date, Time, Folded, Words };

Domain DomainOf(int32_t type) {
    switch (type) {
    case ZDB_TYPE_INTEGER:
    case ZDB_TYPE_NUMBER:
        return Domain::Number;
    case ZDB_TYPE_DATE:
        return Domain::Date;
    case ZDB_TYPE_TIME:
        return Domain::Time;
    case ZDB_TYPE_TEXT:
        return Domain::Words;
    default:
        return Domain::Folded;
    }
}

// Comparison statements by operator: index 0 =, 1 <, 2 >, 3 <=, 4 >=, 5 BETWEEN ?3 AND ?4.
const char* const kNumberOps[] = {
    "SELECT rid, part, pos FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey = ?3",
    "SELECT rid, part, pos FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey < ?3",
    "SELECT rid, part, pos FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey > ?3",
    "SELECT rid, part, pos FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey <= ?3",
    "SELECT rid, part, pos FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey >= ?3",
    "SELECT rid, part, pos FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey BETWEEN ?3 AND ?4",
};
const char* const kKeyOps[] = {
    "SELECT rid, part, pos FROM items WHERE base_id = ?1 AND fno = ?2 AND skey = ?3",
    "SELECT rid, part, pos FROM items WHERE base_id = ?1 AND fno = ?2 AND skey < ?3",
    "SELECT rid, part, pos FROM items WHERE base_id = ?1 AND fno = ?2 AND skey > ?3",
    "SELECT rid, part, pos FROM items WHERE base_id = ?1 AND fno = ?2 AND skey <= ?3",
    "SELECT rid, part, pos FROM items WHERE base_id = ?1 AND fno = ?2 AND skey >= ?3",
    "SELECT rid, part, pos FROM items WHERE base_id = ?1 AND fno = ?2 AND skey BETWEEN ?3 AND ?4",
};
// The same comparisons when only the records matter (a head field, every item): one column to read.
const char* const kNumberRids[] = {
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey = ?3",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey < ?3",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey > ?3",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey <= ?3",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey >= ?3",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey BETWEEN ?3 AND ?4",
};
const char* const kKeyRids[] = {
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey = ?3",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey < ?3",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey > ?3",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey <= ?3",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey >= ?3",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey BETWEEN ?3 AND ?4",
};
// The same comparisons counting the items they find.
const char* const kNumberCount[] = {
    "SELECT COUNT(*) FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey = ?3",
    "SELECT COUNT(*) FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey < ?3",
    "SELECT COUNT(*) FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey > ?3",
    "SELECT COUNT(*) FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey <= ?3",
    "SELECT COUNT(*) FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey >= ?3",
    "SELECT COUNT(*) FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey BETWEEN ?3 AND ?4",
};
const char* const kKeyCount[] = {
    "SELECT COUNT(*) FROM items WHERE base_id = ?1 AND fno = ?2 AND skey = ?3",
    "SELECT COUNT(*) FROM items WHERE base_id = ?1 AND fno = ?2 AND skey < ?3",
    "SELECT COUNT(*) FROM items WHERE base_id = ?1 AND fno = ?2 AND skey > ?3",
    "SELECT COUNT(*) FROM items WHERE base_id = ?1 AND fno = ?2 AND skey <= ?3",
    "SELECT COUNT(*) FROM items WHERE base_id = ?1 AND fno = ?2 AND skey >= ?3",
    "SELECT COUNT(*) FROM items WHERE base_id = ?1 AND fno = ?2 AND skey BETWEEN ?3 AND ?4",
};
// Whether some item's key compares so (the same comparisons, one index lookup each).
const char* const kNumberExists[] = {
    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey = ?3 LIMIT 1",
    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey < ?3 LIMIT 1",
    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey > ?3 LIMIT 1",
    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey <= ?3 LIMIT 1",
    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey >= ?3 LIMIT 1",
    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey BETWEEN ?3 AND ?4 LIMIT 1",
};
const char* const kKeyExists[] = {
    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey = ?3 LIMIT 1",
    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey < ?3 LIMIT 1",
    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey > ?3 LIMIT 1",
    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey <= ?3 LIMIT 1",
    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey >= ?3 LIMIT 1",
    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey BETWEEN ?3 AND ?4 LIMIT 1",
};
// Operator indexes of those statements.
constexpr int kEq = 0, kLt = 1, kGt = 2, kLe = 3, kGe = 4, kBetween = 5;
const char* const kWordOps[] = {
    "SELECT rid, part, para, wpos, word FROM words WHERE base_id = ?1 AND fno = ?2 AND word = ?3",
    "SELECT rid, part, para, wpos, word FROM words WHERE base_id = ?1 AND fno = ?2 AND word < ?3",
    "SELECT rid, part, para, wpos, word FROM words WHERE base_id = ?1 AND fno = ?2 AND word > ?3",
    "SELECT rid, part, para, wpos, word FROM words WHERE base_id = ?1 AND fno = ?2 AND word <= ?3",
    "SELECT rid, part, para, wpos, word FROM words WHERE base_id = ?1 AND fno = ?2 AND word >= ?3",
    ("SELECT rid, part, para, wpos, word FROM words WHERE base_id = ?1 AND fno = ?2 "
     "AND word BETWEEN ?3 AND ?4"),
};
const char* const kKeyPrefix =
    "SELECT rid, part, pos, skey FROM items WHERE base_id = ?1 AND fno = ?2 AND skey >= ?3 AND skey < ?4";
const char* const kKeyFrom =
    "SELECT rid, part, pos, skey FROM items WHERE base_id = ?1 AND fno = ?2 AND skey >= ?3";
const char* const kKeyAll =
    "SELECT rid, part, pos, skey FROM items WHERE base_id = ?1 AND fno = ?2 AND skey IS NOT NULL";
const char* const kNumberAll =
    "SELECT rid, part, pos, nkey FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey IS NOT NULL";
const char* const kValueAll = "SELECT rid, part, pos, value FROM items WHERE base_id = ?1 AND fno = ?2";
const char* const kWordPrefix =
    "SELECT rid, part, para, wpos, word FROM words WHERE base_id = ?1 AND fno = ?2 AND "
    "word >= ?3 AND word < ?4";
const char* const kWordFrom =
    "SELECT rid, part, para, wpos, word FROM words WHERE base_id = ?1 AND fno = ?2 AND word >= ?3";
const char* const kPositionsAll = "SELECT rid, part, pos FROM items WHERE base_id = ?1 AND fno = ?2";
const char* const kRecordRange =
    "SELECT rid FROM records WHERE base_id = ?1 AND rid BETWEEN ?2 AND ?3 ORDER BY rid";
// The comparisons counting their items up to ?6 only: an estimate of a term's hits that costs at most
// that many index entries, however many the term hits.
const char* const kNumberCountUpTo[] = {
    "SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey = ?3 LIMIT ?6)",
    "SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey < ?3 LIMIT ?6)",
    "SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey > ?3 LIMIT ?6)",
    "SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey <= ?3 LIMIT ?6)",
    "SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey >= ?3 LIMIT ?6)",
    ("SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey BETWEEN ?3 AND ?4 "
     "LIMIT ?6)"),
};
const char* const kKeyCountUpTo[] = {
    "SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey = ?3 LIMIT ?6)",
    "SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey < ?3 LIMIT ?6)",
    "SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey > ?3 LIMIT ?6)",
    "SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey <= ?3 LIMIT ?6)",
    "SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey >= ?3 LIMIT ?6)",
    ("SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey BETWEEN ?3 AND ?4 "
     "LIMIT ?6)"),
};
const char* const kRecordCountUpTo =
    "SELECT COUNT(*) FROM (SELECT 1 FROM records WHERE base_id = ?1 AND rid BETWEEN ?2 AND ?3 LIMIT ?6)";
// Ranges with both bounds, each bound included or not (index: 2 when the low bound is included, plus 1
// when the high bound is), for the bounds of several terms on one field taken together.
const char* const kNumberSpanRids[] = {
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey > ?3 AND nkey < ?4",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey > ?3 AND nkey <= ?4",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey >= ?3 AND nkey < ?4",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey >= ?3 AND nkey <= ?4",
};
const char* const kKeySpanRids[] = {
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey > ?3 AND skey < ?4",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey > ?3 AND skey <= ?4",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey >= ?3 AND skey < ?4",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey >= ?3 AND skey <= ?4",
};
const char* const kNumberSpanCountUpTo[] = {
    ("SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey > ?3 AND nkey < ?4 "
     "LIMIT ?6)"),
    ("SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey > ?3 AND nkey <= ?4 "
     "LIMIT ?6)"),
    ("SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey >= ?3 AND nkey < ?4 "
     "LIMIT ?6)"),
    ("SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey >= ?3 AND "
     "nkey <= ?4 LIMIT ?6)"),
};
const char* const kKeySpanCountUpTo[] = {
    ("SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey > ?3 AND skey < ?4 "
     "LIMIT ?6)"),
    ("SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey > ?3 AND skey <= ?4 "
     "LIMIT ?6)"),
    ("SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey >= ?3 AND skey < ?4 "
     "LIMIT ?6)"),
    ("SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey >= ?3 AND "
     "skey <= ?4 LIMIT ?6)"),
};

// The statement that judges a term on one record (?5) instead of the whole field: the statement of the
// whole field with the record named, made from it, so that the two never differ in what they accept. The
// record's items are found by the table's key (base, record, part 0, field for a head field; base and
// record for a part field); the "+" before the field and its keys keeps SQLite from reading the field's
// key index instead, which would walk every item of the field.
const char* WithinRecord(const char* sql, bool head) {
    static const auto* const table = [] {
        auto* made = new std::unordered_map<const char*, std::array<std::string, 2>>();
        auto add = [&](const char* whole) {
            std::string text = whole;
            const std::string from = "WHERE base_id = ?1 AND fno = ?2";
            size_t at = text.find(from);
            std::string rest = text.substr(at + from.size());
            for (const char* key : {" nkey", " skey"})
                for (size_t k = rest.find(key); k != std::string::npos; k = rest.find(key, k + 2))
                    rest.insert(k + 1, "+");
            std::string head =
                text.substr(0, at) + "WHERE base_id = ?1 AND rid = ?5 AND part = 0 AND fno = ?2";
            std::string parts = text.substr(0, at) + "WHERE base_id = ?1 AND rid = ?5 AND +fno = ?2";
            (*made)[whole] = {head + rest, parts + rest};
        };
        for (const auto* list : {kNumberOps, kKeyOps, kNumberRids, kKeyRids})
            for (size_t i = 0; i < 6; ++i)
                add(list[i]);
        for (const char* whole : {kKeyPrefix, kKeyFrom, kKeyAll, kNumberAll, kValueAll, kPositionsAll})
            add(whole);
        return made;
    }();
    return table->at(sql)[head ? 0 : 1].c_str();
}

int OpIndex(ccl::Op op) {
    switch (op) {
    case ccl::Op::Eq:
        return 0;
    case ccl::Op::Lt:
        return 1;
    case ccl::Op::Gt:
        return 2;
    case ccl::Op::Le:
        return 3;
    case ccl::Op::Ge:
        return 4;
    case ccl::Op::Ne:
        break;
    }
    return 0;
}

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// A term's value as a key of its domain; false when the value is not of the field's type.
struct TypedValue {
    bool valid = false;
    bool integral = false;
    int64_t integer = 0;
    double number = 0;
    std::string text;
};

// The bounds of several comparisons and ranges on one field taken together, each included or not.
struct Span {
    bool hasLow = false, lowIn = true, hasHigh = false, highIn = true;
    bool none = false; // the bounds exclude every value (or a bound is not of the field's type)
    TypedValue low, high;
};

class TermEvaluator {
public:
    // within, when given, names the only records (ascending) the term is judged on: its hits are then
    // those of the whole field among them (see Judges for the terms that can be judged so).
    TermEvaluator(EvalContext& cx, const BaseMeta& base, const FieldDef& field, const ccl::Term& term,
                  const std::vector<int32_t>* within = nullptr)
        : cx_(cx), s_(cx.s), base_(base), field_(field), term_(term), domain_(DomainOf(field.type)),
          sub_(term.column.subfield), within_(within && Judges(field, term) ? within : nullptr) {}

    // Whether a term can be judged on given records by their own items: every kind but those of TEXT
    // fields (found through their words) and set references (which read another set).
    static bool Judges(const FieldDef& field, const ccl::Term& term) {
        return DomainOf(field.type) != Domain::Words && term.kind != ccl::Term::Kind::SetRef;
    }

    TermResult Run() {
        TermResult r;
        r.partLevel = field_.isPart();
        switch (term_.kind) {
        case ccl::Term::Kind::Any:
            r.hits = AnyValue();
            r.mode = term_.op == ccl::Op::Eq ? TermResult::Mode::Positive : TermResult::Mode::Empty;
            break;
        case ccl::Term::Kind::Empty:
            r.hits = AnyValue();
            r.mode = term_.op == ccl::Op::Eq ? TermResult::Mode::Empty : TermResult::Mode::Positive;
            break;
        case ccl::Term::Kind::Compare:
            if (term_.op == ccl::Op::Ne) {
                r.mode = TermResult::Mode::NotEqual;
                r.hits = AnyValue();
                r.equal = Compare(ccl::Op::Eq, term_.value);
            } else {
                r.hits = Compare(term_.op, term_.value);
            }
            break;
        case ccl::Term::Kind::Range:
            r.hits = Range(&term_.low, &term_.high);
            break;
        case ccl::Term::Kind::From:
            r.hits = Range(&term_.low, nullptr);
            break;
        case ccl::Term::Kind::To:
            r.hits = Range(nullptr, &term_.high);
            break;
        case ccl::Term::Kind::SetRef: {
            std::vector<std::string> values = SetColumnValues(cx_, term_);
            if (term_.op == ccl::Op::Ne) {
                r.mode = TermResult::Mode::NotEqual;
                r.hits = AnyValue();
                r.equal = SetCompare(ccl::Op::Eq, values);
            } else {
                r.hits = SetCompare(term_.op, values);
            }
            break;
        }
        }
        return r;
    }

    // The number of records the term hits, counted in the key index without reading a hit; -1 when the
    // index cannot tell (a record may hold several matching items, or the term is of another kind).
    int64_t CountRecords() {
        if (!RecordLevel() || domain_ == Domain::Words) return -1;
        {
            // Every record holds one item at most: each entry found is a record of its own.
            auto q = s_.db->query("SELECT records FROM filled WHERE base_id = ?1 AND fno = ?2 AND pos = 2");
            q->bind(1, base_.id).bind(2, field_.number);
            if (q->step() && q->int64(0) > 0) return -1;
        }
        const std::string* low = nullptr;
        const std::string* high = nullptr;
        int index = 0;
        switch (term_.kind) {
        case ccl::Term::Kind::Compare:
            if (term_.op == ccl::Op::Ne || term_.value.hasWildcards) return -1;
            index = OpIndex(term_.op);
            low = &term_.value.text;
            break;
        case ccl::Term::Kind::Range:
            index = 5;
            low = &term_.low;
            high = &term_.high;
            break;
        case ccl::Term::Kind::From:
            index = 4;
            low = &term_.low;
            break;
        case ccl::Term::Kind::To:
            index = 3;
            high = &term_.high;
            break;
        default:
            return -1;
        }
        TypedValue lo, hi;
        if (low && !(lo = Typed(*low)).valid) return 0;
        if (high && !(hi = Typed(*high)).valid) return 0;
        auto q = s_.db->query(domain_ == Domain::Number ? kNumberCount[index] : kKeyCount[index]);
        q->bind(1, base_.id).bind(2, field_.number);
        if (low) Bind(q, 3, lo);
        if (high) Bind(q, low ? 4 : 3, hi);
        return q->step() ? q->int64(0) : 0;
    }

    // Whether the term holds for every record of the base, for none, or for some, told by a few lookups in
    // the key index without reading a hit; Unknown for terms whose hits are not whole records found by
    // keyed items (every item of these types has its key).
    TermReach Reach() {
        if (!RecordLevel() ||
            !(field_.type == ZDB_TYPE_INTEGER || field_.type == ZDB_TYPE_NUMBER ||
              field_.type == ZDB_TYPE_DATE || field_.type == ZDB_TYPE_TIME || field_.type == ZDB_TYPE_PHRASE))
            return TermReach::Unknown;
        int64_t records = 0, holding = 0;
        {
            auto q = s_.db->query("SELECT record_count FROM bases WHERE id = ?1");
            q->bind(1, base_.id);
            if (q->step()) records = q->int64(0);
        }
        {
            auto q = s_.db->query("SELECT records FROM filled WHERE base_id = ?1 AND fno = ?2 AND pos = 1");
            q->bind(1, base_.id).bind(2, field_.number);
            if (q->step()) holding = q->int64(0);
        }
        // Every record holds an item (each with a key): the term holds for all when no key fails it.
        const bool full = holding == records;
        auto holdsAny = [&] {
            return holding == 0 ? TermReach::None : full ? TermReach::All : TermReach::Some;
        };
        // Whether the term holds for no record (no key passes) or for all (no key fails).
        auto by = [&](bool anyPasses, bool anyFails) {
            return !anyPasses ? TermReach::None : full && !anyFails ? TermReach::All : TermReach::Some;
        };
        TypedValue lo, hi;
        switch (term_.kind) {
        case ccl::Term::Kind::Any:
        case ccl::Term::Kind::Empty: {
            TermReach some = holdsAny();
            if ((term_.kind == ccl::Term::Kind::Any) == (term_.op == ccl::Op::Eq)) return some;
            return some == TermReach::All ? TermReach::None : some == TermReach::None ? TermReach::All : some;
        }
        case ccl::Term::Kind::Compare:
            if (term_.value.hasWildcards) return TermReach::Unknown;
            lo = Typed(term_.value.text);
            if (!lo.valid) return term_.op == ccl::Op::Ne ? holdsAny() : TermReach::None;
            switch (term_.op) {
            case ccl::Op::Eq:
                return by(Exists(kEq, lo), Exists(kLt, lo) || Exists(kGt, lo));
            case ccl::Op::Ne:
                // Holds for a record with a value none of whose items equals the value.
                if (holding == 0 || !(Exists(kLt, lo) || Exists(kGt, lo))) return TermReach::None;
                return full && !Exists(kEq, lo) ? TermReach::All : TermReach::Some;
            case ccl::Op::Lt:
                return by(Exists(kLt, lo), Exists(kGe, lo));
            case ccl::Op::Gt:
                return by(Exists(kGt, lo), Exists(kLe, lo));
            case ccl::Op::Le:
                return by(Exists(kLe, lo), Exists(kGt, lo));
            case ccl::Op::Ge:
                return by(Exists(kGe, lo), Exists(kLt, lo));
            }
            return TermReach::Unknown;
        case ccl::Term::Kind::Range:
            lo = Typed(term_.low);
            hi = Typed(term_.high);
            if (!lo.valid || !hi.valid) return TermReach::None;
            return by(Exists(kBetween, lo, &hi), Exists(kLt, lo) || Exists(kGt, hi));
        case ccl::Term::Kind::From:
            lo = Typed(term_.low);
            if (!lo.valid) return TermReach::None;
            return by(Exists(kGe, lo), Exists(kLt, lo));
        case ccl::Term::Kind::To:
            hi = Typed(term_.high);
            if (!hi.valid) return TermReach::None;
            return by(Exists(kLe, hi), Exists(kGt, hi));
        case ccl::Term::Kind::SetRef:
            break;
        }
        return TermReach::Unknown;
    }

    // Whether the term is a comparison or a range that the key index answers (see Bounds).
    bool KeyBounded() const {
        int index = 0;
        const std::string* low = nullptr;
        const std::string* high = nullptr;
        return Bounds(index, low, high);
    }

    // An estimate of the records the term hits that reads at most limit index entries: its items counted
    // up to limit (limit when there are as many or more); -1 for a term that is not a comparison or range
    // on the key index.
    int64_t CountUpTo(int64_t limit) {
        int index = 0;
        const std::string* low = nullptr;
        const std::string* high = nullptr;
        if (!Bounds(index, low, high)) return -1;
        TypedValue lo, hi;
        if (low && !(lo = Typed(*low)).valid) return 0;
        if (high && !(hi = Typed(*high)).valid) return 0;
        auto q = s_.db->query(domain_ == Domain::Number ? kNumberCountUpTo[index] : kKeyCountUpTo[index]);
        BindField(q);
        if (low) Bind(q, 3, lo);
        if (high) Bind(q, low ? 4 : 3, hi);
        q->bind(6, limit);
        return q->step() ? q->int64(0) : 0;
    }

    // The term's hits, as Run gives them, when the index holds fewer than limit entries for it; entries is
    // what CountUpTo(limit) gives. When it holds limit or more, the reading stops at the limit-th entry,
    // entries is limit and there is no result. For the comparisons and ranges CountUpTo counts; -1 and no
    // result for any other term.
    std::optional<TermResult> RunUpTo(int64_t limit, int64_t& entries) {
        int index = 0;
        const std::string* low = nullptr;
        const std::string* high = nullptr;
        entries = -1;
        if (within_ || !Bounds(index, low, high)) return std::nullopt;
        cap_ = limit;
        read_ = 0;
        TermResult r = Run();
        cap_ = -1;
        entries = std::min(read_, limit);
        if (read_ >= limit) return std::nullopt;
        return r;
    }

    // Narrows span to the values the term accepts as well; false (span unchanged) for a term that is not
    // a comparison or range on the key index.
    bool NarrowSpan(Span& span) {
        int index = 0;
        const std::string* low = nullptr;
        const std::string* high = nullptr;
        if (!Bounds(index, low, high)) return false;
        TypedValue lo, hi;
        if ((low && !(lo = Typed(*low)).valid) || (high && !(hi = Typed(*high)).valid)) {
            span.none = true;
            return true;
        }
        bool lowIn = index != kGt, highIn = index != kLt;
        if (term_.kind == ccl::Term::Kind::Compare) {
            // One value: a bound on one side, or on both for "=".
            if (index == kEq) {
                high = low;
                hi = lo;
            } else if (index == kLt || index == kLe) {
                high = low;
                hi = lo;
                low = nullptr;
            }
        }
        if (low && (!span.hasLow || Less(span.low, lo) || (!Less(lo, span.low) && !lowIn))) {
            span.hasLow = true;
            span.low = lo;
            span.lowIn = lowIn;
        }
        if (high && (!span.hasHigh || Less(hi, span.high) || (!Less(span.high, hi) && !highIn))) {
            span.hasHigh = true;
            span.high = hi;
            span.highIn = highIn;
        }
        if (span.hasLow && span.hasHigh &&
            (Less(span.high, span.low) || (!Less(span.low, span.high) && !(span.lowIn && span.highIn))))
            span.none = true;
        return true;
    }

    // Whether no record holds more than one item in the field's head: a record then satisfies several
    // comparisons on the field exactly when its one item lies in their span.
    bool SingleItems() {
        if (!RecordLevel()) return false;
        auto q = s_.db->query("SELECT records FROM filled WHERE base_id = ?1 AND fno = ?2 AND pos = 2");
        BindField(q);
        return !(q->step() && q->int64(0) > 0);
    }

    // The records with an item in span (both bounds given), counted up to limit, or all of them.
    int64_t SpanCountUpTo(const Span& span, int64_t limit) {
        if (span.none) return 0;
        int index = (span.lowIn ? 2 : 0) + (span.highIn ? 1 : 0);
        auto q =
            s_.db->query(domain_ == Domain::Number ? kNumberSpanCountUpTo[index] : kKeySpanCountUpTo[index]);
        BindField(q);
        Bind(q, 3, span.low);
        Bind(q, 4, span.high);
        q->bind(6, limit);
        return q->step() ? q->int64(0) : 0;
    }
    std::vector<int32_t> SpanRecords(const Span& span) {
        std::vector<int32_t> rids;
        if (span.none) return rids;
        int index = (span.lowIn ? 2 : 0) + (span.highIn ? 1 : 0);
        auto q = s_.db->query(domain_ == Domain::Number ? kNumberSpanRids[index] : kKeySpanRids[index]);
        BindField(q);
        Bind(q, 3, span.low);
        Bind(q, 4, span.high);
        while (Next(q))
            rids.push_back(static_cast<int32_t>(q->int64(0)));
        return rids;
    }

private:
    EvalContext& cx_;
    Session& s_;
    const BaseMeta& base_;
    const FieldDef& field_;
    const ccl::Term& term_;
    Domain domain_;
    int32_t sub_;
    const std::vector<int32_t>* within_;
    // While RunUpTo reads: the entries at which the reading stops (-1: none), and those read so far.
    int64_t cap_ = -1;
    int64_t read_ = 0;

    bool Utf8() const { return s_.charset == kUTF8; }

    // The operator index and bounds of a comparison or range that the key index answers; false for any
    // other term (other operators, wildcards, TEXT fields).
    bool Bounds(int& index, const std::string*& low, const std::string*& high) const {
        if (domain_ == Domain::Words) return false;
        switch (term_.kind) {
        case ccl::Term::Kind::Compare:
            if (term_.op == ccl::Op::Ne || term_.value.hasWildcards) return false;
            index = OpIndex(term_.op);
            low = &term_.value.text;
            return true;
        case ccl::Term::Kind::Range:
            index = kBetween;
            low = &term_.low;
            high = &term_.high;
            return true;
        case ccl::Term::Kind::From:
            index = kGe;
            low = &term_.low;
            return true;
        case ccl::Term::Kind::To:
            index = kLe;
            high = &term_.high;
            return true;
        default:
            return false;
        }
    }

    // Whether a is below b as the field's keys compare (texts byte by byte, as SQLite's BINARY does).
    bool Less(const TypedValue& a, const TypedValue& b) const {
        return domain_ == Domain::Number ? a.number < b.number : a.text < b.text;
    }

    Hits Finish(Pairs& pairs) { return Hits::FromPairs(pairs, field_.isPart()); }

    // A statement over this term's base and field (?1, ?2 bound).
    Query Prepare(const char* sql) { return s_.db->query(sql); }
    void BindField(Query& q) { q->bind(1, base_.id).bind(2, field_.number); }
    // The next row of a statement, as one step of the search.
    bool Next(Query& q) {
        Step(s_);
        return q->step();
    }

    // Whether hits are whole records found by any item (a head field, no subfield named): the statements
    // of kNumberRids and kKeyRids serve.
    bool RecordLevel() const { return !field_.isPart() && sub_ == 0; }

    // The comparison statement of an operator index (see kNumberOps).
    const char* CompareSql(int index) const {
        if (RecordLevel()) return domain_ == Domain::Number ? kNumberRids[index] : kKeyRids[index];
        return domain_ == Domain::Number ? kNumberOps[index] : kKeyOps[index];
    }

    // Whether some item's key compares with v as operator index op says (kBetween: from v to *high).
    bool Exists(int op, const TypedValue& v, const TypedValue* high = nullptr) {
        auto q = s_.db->query(domain_ == Domain::Number ? kNumberExists[op] : kKeyExists[op]);
        BindField(q);
        Bind(q, 3, v);
        if (high) Bind(q, 4, *high);
        return q->step();
    }

    // Runs a statement of the whole field (?1, ?2 bound here, the others by bind) and hands each row to
    // row; with within_, the statement made from it for one record, once per record there.
    template <class Bind, class Row> void Each(const char* sql, Bind bind, Row row) {
        if (!within_) {
            auto q = s_.db->query(sql);
            BindField(q);
            bind(q);
            while (Next(q)) {
                if (cap_ >= 0 && ++read_ >= cap_) return;
                row(q);
            }
            return;
        }
        const char* one = WithinRecord(sql, !field_.isPart());
        for (int32_t rid : *within_) {
            Step(s_);
            auto q = s_.db->query(one);
            BindField(q);
            q->bind(5, rid);
            bind(q);
            while (Next(q))
                row(q);
        }
    }

    // Runs a comparison statement into hits.
    template <class Bind> Hits CollectHits(const char* sql, Bind bind) {
        if (RecordLevel()) {
            std::vector<int32_t> rids;
            Each(sql, bind, [&](Query& q) { rids.push_back(static_cast<int32_t>(q->int64(0))); });
            return Hits::FromRids(std::move(rids));
        }
        Pairs pairs;
        Collect(sql, bind, pairs);
        return Finish(pairs);
    }

    // Rows of (rid, part, pos, ...) into pairs, keeping only item sub_ when a subfield is named.
    template <class Bind> void Collect(const char* sql, Bind bind, Pairs& out) {
        Each(sql, bind, [&](Query& q) {
            if (sub_ > 0 && q->int64(2) != sub_) return;
            out.emplace_back(static_cast<int32_t>(q->int64(0)), static_cast<int32_t>(q->int64(1)));
        });
    }
    static void NoBind(Query&) {}

    TypedValue Typed(const std::string& text) {
        TypedValue v;
        switch (domain_) {
        case Domain::Number: {
            double d;
            if (!ParseNumber(text, d)) return v;
            v.valid = true;
            v.number = d;
            if (std::floor(d) == d && std::fabs(d) < 9e15) {
                v.integral = true;
                v.integer = static_cast<int64_t>(d);
            }
            return v;
        }
        case Domain::Date:
            try {
                v.text = ParseDate(text, s_.dateForm, s_.currentYear());
                v.valid = true;
            } catch (const KernelError&) {
            }
            return v;
        case Domain::Time:
            try {
                v.text = ParseTime(text);
                v.valid = true;
            } catch (const KernelError&) {
            }
            return v;
        case Domain::Folded:
        case Domain::Words:
            v.text = FoldKey(text, s_.charset);
            v.valid = true;
            return v;
        }
        return v;
    }

    void Bind(Query& q, int index, const TypedValue& v) {
        if (domain_ != Domain::Number)
            q->bindText(index, v.text);
        else if (v.integral)
            q->bind(index, v.integer);
        else
            q->bind(index, v.number);
    }

    // Records (or parts) holding any value in the field.
    Hits AnyValue() {
        Pairs pairs;
        const char* sql = domain_ == Domain::Number                                      ? kNumberAll
                          : (domain_ == Domain::Words || field_.type == ZDB_TYPE_STRING) ? kValueAll
                                                                                         : kKeyAll;
        // Only the positions are wanted: no value is read.
        if (sql == kValueAll) sql = kPositionsAll;
        Collect(sql, NoBind, pairs);
        return Finish(pairs);
    }

    Hits Compare(ccl::Op op, const ccl::Pattern& value) {
        if (value.hasWildcards) return Wildcard(value);
        if (domain_ == Domain::Words) return WordCompare(op, value);
        TypedValue v = Typed(value.text);
        Pairs pairs;
        if (!v.valid) return Finish(pairs);
        return CollectHits(CompareSql(OpIndex(op)), [&](Query& q) { Bind(q, 3, v); });
    }

    Hits Range(const std::string* low, const std::string* high) {
        Pairs pairs;
        if (domain_ == Domain::Words) {
            std::string lo, hi;
            if (low && !OneWord(*low, lo)) return Finish(pairs);
            if (high && !OneWord(*high, hi)) return Finish(pairs);
            WordQuery(low && high ? kWordOps[5]
                      : low       ? kWordOps[4]
                                  : kWordOps[3],
                      low ? &lo : &hi, low && high ? &hi : nullptr, nullptr, pairs);
            return Finish(pairs);
        }
        TypedValue lo, hi;
        if (low && !(lo = Typed(*low)).valid) return Finish(pairs);
        if (high && !(hi = Typed(*high)).valid) return Finish(pairs);
        return CollectHits(CompareSql(low && high ? 5
                                      : low       ? 4
                                                  : 3),
                           [&](Query& q) {
                               if (low) Bind(q, 3, lo);
                               if (high) Bind(q, low ? 4 : 3, hi);
                           });
    }

    // A pattern with wildcards: candidates by the literal start of the pattern, then the whole pattern.
    Hits Wildcard(const ccl::Pattern& value) {
        Pairs pairs;
        if (domain_ == Domain::Words) return Phrase(PatternWords(value, s_.charset));
        if (domain_ == Domain::Folded) {
            ccl::Pattern p = FoldPattern(value, s_.charset);
            std::string prefix = p.Prefix(), end = PrefixEnd(prefix);
            auto bind = [&](Query& q) {
                if (!prefix.empty()) q->bindText(3, prefix);
                if (!prefix.empty() && !end.empty()) q->bindText(4, end);
            };
            Each(prefix.empty() ? kKeyAll
                 : end.empty()  ? kKeyFrom
                                : kKeyPrefix,
                 bind, [&](Query& q) {
                     if (sub_ > 0 && q->int64(2) != sub_) return;
                     if (MatchPattern(p, q->text(3), Utf8()))
                         pairs.emplace_back(static_cast<int32_t>(q->int64(0)),
                                            static_cast<int32_t>(q->int64(1)));
                 });
            return Finish(pairs);
        }
        // Numbers, dates and times: the pattern matches the value as the session displays it.
        Each(kValueAll, NoBind, [&](Query& q) {
            if (sub_ > 0 && q->int64(2) != sub_) return;
            std::string shown = OutputValue(field_.type, q->blob(3), s_.dateForm);
            if (MatchPattern(value, shown, Utf8()))
                pairs.emplace_back(static_cast<int32_t>(q->int64(0)), static_cast<int32_t>(q->int64(1)));
        });
        return Finish(pairs);
    }

    // ---- TEXT fields -------------------------------------------------------------------------------

    // The single folded word of a bound; false (no match) when it holds none or several.
    bool OneWord(const std::string& text, std::string& word) {
        std::vector<std::string> words = Words(text, s_.charset);
        if (words.size() != 1) {
            if (words.size() > 1)
                Throw(ZDB_E_ARGUMENT, term_.column.qualifier + "." + term_.column.column + " " +
                                          At(term_.pos) + ": a TEXT field compares one word at a time");
            return false;
        }
        word = words[0];
        return true;
    }

    struct Posting {
        int32_t rid, part, para;
        int64_t wpos;
    };

    // Runs a words statement, keeping the rows whose word matches pattern (when given).
    void WordQuery(const char* sql, const std::string* a, const std::string* b, const ccl::Pattern* pattern,
                   Pairs& pairs, std::vector<Posting>* postings = nullptr) {
        auto q = Prepare(sql);
        BindField(q);
        if (a) q->bindText(3, *a);
        if (b) q->bindText(4, *b);
        while (Next(q)) {
            int32_t para = static_cast<int32_t>(q->int64(2));
            if (sub_ > 0 && para != sub_) continue;
            if (pattern && !MatchPattern(*pattern, q->text(4), Utf8())) continue;
            int32_t rid = static_cast<int32_t>(q->int64(0)), part = static_cast<int32_t>(q->int64(1));
            if (postings)
                postings->push_back({rid, part, para, q->int64(3)});
            else
                pairs.emplace_back(rid, part);
        }
    }

    void WordPostings(const ccl::Pattern& word, std::vector<Posting>& out) {
        Pairs unused;
        if (!word.hasWildcards) {
            std::string w = word.text;
            WordQuery(kWordOps[0], &w, nullptr, nullptr, unused, &out);
            return;
        }
        std::string prefix = word.Prefix(), end = PrefixEnd(prefix);
        if (prefix.empty())
            WordQuery("SELECT rid, part, para, wpos, word FROM words WHERE base_id = ?1 AND fno = ?2",
                      nullptr, nullptr, &word, unused, &out);
        else if (end.empty())
            WordQuery(kWordFrom, &prefix, nullptr, &word, unused, &out);
        else
            WordQuery(kWordPrefix, &prefix, &end, &word, unused, &out);
    }

    // Records whose text holds the words in this order, next to each other within a paragraph.
    Hits Phrase(const std::vector<ccl::Pattern>& words) {
        Pairs pairs;
        if (words.empty()) return Finish(pairs);
        std::vector<Posting> first;
        WordPostings(words[0], first);
        if (words.size() == 1) {
            for (const auto& p : first)
                pairs.emplace_back(p.rid, p.part);
            return Finish(pairs);
        }
        struct PosHash {
            size_t operator()(const std::tuple<int32_t, int32_t, int64_t>& t) const {
                return std::hash<int64_t>()((static_cast<int64_t>(std::get<0>(t)) << 32) ^
                                            (static_cast<int64_t>(std::get<1>(t)) << 20) ^ std::get<2>(t));
            }
        };
        std::vector<std::unordered_map<std::tuple<int32_t, int32_t, int64_t>, int32_t, PosHash>> later(
            words.size());
        for (size_t i = 1; i < words.size(); ++i) {
            std::vector<Posting> list;
            WordPostings(words[i], list);
            for (const auto& p : list)
                later[i].emplace(std::make_tuple(p.rid, p.part, p.wpos), p.para);
        }
        for (const auto& p : first) {
            bool all = true;
            for (size_t i = 1; i < words.size() && all; ++i) {
                auto it = later[i].find(std::make_tuple(p.rid, p.part, p.wpos + static_cast<int64_t>(i)));
                all = it != later[i].end() && it->second == p.para;
            }
            if (all) pairs.emplace_back(p.rid, p.part);
        }
        return Finish(pairs);
    }

    Hits WordCompare(ccl::Op op, const ccl::Pattern& value) {
        if (op == ccl::Op::Eq) return Phrase(PatternWords(value, s_.charset));
        Pairs pairs;
        std::string word;
        if (!OneWord(value.text, word)) return Finish(pairs);
        WordQuery(kWordOps[OpIndex(op)], &word, nullptr, nullptr, pairs);
        return Finish(pairs);
    }

    // ---- set references ---------------------------------------------------------------------------

    Hits SetCompare(ccl::Op op, const std::vector<std::string>& values) {
        Pairs pairs;
        if (domain_ == Domain::Words) {
            Hits all;
            for (const auto& v : values) {
                ccl::Pattern p;
                for (char c : v)
                    p.AddLiteral(c);
                if (op == ccl::Op::Eq)
                    all = Unite(all, Phrase(PatternWords(p, s_.charset)));
                else
                    all = Unite(all, WordCompare(op, p));
            }
            return all;
        }
        std::vector<TypedValue> typed;
        for (const auto& v : values) {
            TypedValue t = Typed(v);
            if (t.valid) typed.push_back(std::move(t));
        }
        if (typed.empty()) return Finish(pairs);
        if (op == ccl::Op::Eq) {
            if (domain_ == Domain::Number) {
                std::unordered_set<double> keys;
                for (const auto& t : typed)
                    keys.insert(t.number);
                auto q = Prepare(kNumberAll);
                BindField(q);
                while (Next(q)) {
                    if (sub_ > 0 && q->int64(2) != sub_) continue;
                    if (keys.count(q->real(3)))
                        pairs.emplace_back(static_cast<int32_t>(q->int64(0)),
                                           static_cast<int32_t>(q->int64(1)));
                }
            } else {
                std::unordered_set<std::string> keys;
                for (const auto& t : typed)
                    keys.insert(t.text);
                auto q = Prepare(kKeyAll);
                BindField(q);
                while (Next(q)) {
                    if (sub_ > 0 && q->int64(2) != sub_) continue;
                    if (keys.count(std::string(q->text(3))))
                        pairs.emplace_back(static_cast<int32_t>(q->int64(0)),
                                           static_cast<int32_t>(q->int64(1)));
                }
            }
            return Finish(pairs);
        }
        // An ordering against a set holds when it holds for some value of the set: against its largest
        // value for < and <=, against its smallest for > and >=.
        bool wantMax = op == ccl::Op::Lt || op == ccl::Op::Le;
        const TypedValue* bound = &typed[0];
        for (const auto& t : typed) {
            bool greater = domain_ == Domain::Number ? t.number > bound->number : t.text > bound->text;
            bool less = domain_ == Domain::Number ? t.number < bound->number : t.text < bound->text;
            if ((wantMax && greater) || (!wantMax && less)) bound = &t;
        }
        Collect(
            domain_ == Domain::Number ? kNumberOps[OpIndex(op)] : kKeyOps[OpIndex(op)],
            [&](Query& q) { Bind(q, 3, *bound); }, pairs);
        return Finish(pairs);
    }
};

// The record number R.
// The record numbers a term on R accepts: lo .. hi, or every record but lo when except.
void RowBounds(const ccl::Term& term, int64_t& lo, int64_t& hi, bool& except) {
    lo = INT64_MIN;
    hi = INT64_MAX;
    except = false;
    auto num = [](const std::string& t) { return std::stoll(t); };
    switch (term.kind) {
    case ccl::Term::Kind::Compare: {
        int64_t n = num(term.value.text);
        switch (term.op) {
        case ccl::Op::Eq:
            lo = hi = n;
            break;
        case ccl::Op::Ne:
            except = true;
            lo = hi = n;
            break;
        case ccl::Op::Lt:
            hi = n - 1;
            break;
        case ccl::Op::Gt:
            lo = n + 1;
            break;
        case ccl::Op::Le:
            hi = n;
            break;
        case ccl::Op::Ge:
            lo = n;
            break;
        }
        break;
    }
    case ccl::Term::Kind::Range:
        lo = num(term.low);
        hi = num(term.high);
        break;
    case ccl::Term::Kind::From:
        lo = num(term.low);
        break;
    case ccl::Term::Kind::To:
        hi = num(term.high);
        break;
    default:
        break; // the parser lets no other kind through
    }
}

TermResult RowTerm(Session& s, const BaseMeta& base, const ccl::Term& term) {
    TermResult r;
    int64_t lo = 0, hi = 0;
    bool except = false;
    RowBounds(term, lo, hi, except);
    std::vector<int32_t> rids;
    if (except) {
        for (int32_t rid : AllRecords(s, base))
            if (rid != lo) rids.push_back(rid);
    } else {
        auto q = s.db->query(kRecordRange);
        q->bind(1, base.id).bind(2, lo).bind(3, hi);
        while (q->step()) {
            Step(s);
            rids.push_back(static_cast<int32_t>(q->int64(0)));
        }
    }
    r.hits = Hits::FromRids(std::move(rids));
    return r;
}

} // namespace

std::vector<int32_t> AllRecords(Session& s, const BaseMeta& base) {
    std::vector<int32_t> rids;
    // Record numbers are given out from 1 up and never twice: when a base holds as many records as numbers
    // were given out, its records are 1 .. count, known without reading them.
    {
        auto q = s.db->query("SELECT record_count, next_rid FROM bases WHERE id = ?1");
        q->bind(1, base.id);
        if (q->step() && q->int64(0) == q->int64(1) - 1 && q->int64(0) <= INT32_MAX) {
            const auto count = static_cast<int32_t>(q->int64(0));
            rids.reserve(static_cast<size_t>(count));
            for (int32_t rid = 1; rid <= count; ++rid) {
                Step(s);
                rids.push_back(rid);
            }
            return rids;
        }
    }
    auto q = s.db->query("SELECT rid FROM records WHERE base_id = ?1 ORDER BY rid");
    q->bind(1, base.id);
    while (q->step()) {
        Step(s);
        rids.push_back(static_cast<int32_t>(q->int64(0)));
    }
    return rids;
}

int64_t CountTerm(EvalContext& cx, const BaseMeta& base, const FieldDef& field, const ccl::Term& term) {
    return TermEvaluator(cx, base, field, term).CountRecords();
}

TermReach ReachOfTerm(EvalContext& cx, const BaseMeta& base, const FieldDef* field, const ccl::Term& term) {
    if (!field) return TermReach::Unknown;
    return TermEvaluator(cx, base, *field, term).Reach();
}

TermResult EvalTerm(EvalContext& cx, const BaseMeta& base, const FieldDef* field, const ccl::Term& term) {
    if (!field) return RowTerm(cx.s, base, term);
    return TermEvaluator(cx, base, *field, term).Run();
}

// ------------------------------------------------------------------------------------------- narrowing

void Conjuncts(const ccl::Expr& e, std::vector<const ccl::Expr*>& out) {
    switch (e.kind) {
    case ccl::Expr::Kind::And:
        Conjuncts(*e.left, out);
        Conjuncts(*e.right, out);
        return;
    case ccl::Expr::Kind::Not:
        Conjuncts(*e.left, out);
        return;
    case ccl::Expr::Kind::Term:
        out.push_back(&e);
        return;
    case ccl::Expr::Kind::Or:
        return;
    }
}

bool TermCanRefuse(const FieldDef* field, const ccl::Term& term) {
    return field && !TermEvaluator::Judges(*field, term);
}

namespace {

// The first estimate reads at most this many index entries per term; each further one eight times more.
constexpr int64_t kFirstEstimate = 32;
// Judging one record by its own items costs about as much as reading this many entries of a key index
// (a lookup from the top of the table's tree against a step to the next entry; measured at 12 to 13 on
// 10^5 records by where_bench's sweep, and rounded up, so that a plan narrows only where it clearly pays).
// So judging a term on the narrowest term's records pays only when the term's entries outnumber those
// records this many times; a term with fewer is cheaper read from the index, and narrowing can pay at all
// only while the narrowest term hits fewer records than the base holds divided by this.
constexpr int64_t kJudgeCost = 16;
// Bases with at least this many record numbers have their terms estimated on a sample of kSample records
// first (see Narrow).
constexpr int64_t kSampleFrom = 1024;
constexpr int64_t kSample = 64;
// The sample rules narrowing out only when its narrowest way hit at least this many of its records: a
// way it hit once or twice may hold several times fewer records than that suggests (two hits where a 1 %
// term expects 0.64), and ruling it out would lose all that narrowing saves, while counting such a way
// reads it, for the plan, at little cost.
constexpr int64_t kSampleTrusted = 3;

// kSample record numbers from 1 to numbers, ascending, spread by a fixed pseudo-random sequence (the
// same plan for the same base), none twice.
std::vector<int32_t> SampleRecords(int64_t numbers) {
    std::vector<int32_t> rids;
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (int64_t i = 0; i < kSample; ++i) {
        x += 0x9e3779b97f4a7c15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        rids.push_back(static_cast<int32_t>(1 + static_cast<int64_t>(z % static_cast<uint64_t>(numbers))));
    }
    std::sort(rids.begin(), rids.end());
    rids.erase(std::unique(rids.begin(), rids.end()), rids.end());
    return rids;
}

// One way to narrow: a term alone, or the comparisons and ranges on one field of single items together.
struct Way {
    const ConjunctTerm* term = nullptr;
    std::vector<const ConjunctTerm*> joined;
    Span span;
};

} // namespace

Narrowing Narrow(EvalContext& cx, const BaseMeta& base, const std::vector<ConjunctTerm>& terms) {
    Narrowing n;
    std::vector<Way> ways;
    std::map<int32_t, Way> byField;
    for (const auto& t : terms) {
        const ccl::Term& term = t.node->term;
        if (!t.field) {
            int64_t lo = 0, hi = 0;
            bool except = false;
            RowBounds(term, lo, hi, except);
            if (!except) ways.push_back(Way{&t, {}, {}});
            continue;
        }
        TermEvaluator ev(cx, base, *t.field, term);
        if (!ev.KeyBounded()) continue;
        ways.push_back(Way{&t, {}, {}});
        if (!t.field->isPart() && term.column.subfield == 0) {
            Way& joined = byField[t.field->number];
            if (ev.NarrowSpan(joined.span)) joined.joined.push_back(&t);
        }
    }
    for (auto& [number, way] : byField) {
        if (way.joined.size() < 2 || !(way.span.none || (way.span.hasLow && way.span.hasHigh))) continue;
        const ConjunctTerm& first = *way.joined[0];
        if (!TermEvaluator(cx, base, *first.field, first.node->term).SingleItems()) continue;
        ways.push_back(std::move(way));
    }
    if (ways.empty()) return n;

    // The sample's estimate of each way it judged (see sampleSaysNo below).
    std::unordered_map<const Way*, int64_t> sampled;
    // A term alone on a field that the sample puts below the limit is not counted but read up to the
    // limit: it likely has fewer entries, and is then read already, for what reads it whole after (the
    // narrowest, the terms read whole beside it, or every term when nothing is narrowed), so its estimate
    // costs no reading of its own. Others are counted: a reading that stops at the limit is thrown away,
    // and costs more than the count.
    struct Read {
        TermResult result;
        int64_t entries = 0;
    };
    std::unordered_map<const Way*, Read> read;
    auto count = [&](const Way& w, int64_t limit) -> int64_t {
        if (!w.joined.empty()) {
            const ConjunctTerm& first = *w.joined[0];
            return TermEvaluator(cx, base, *first.field, first.node->term).SpanCountUpTo(w.span, limit);
        }
        if (w.term->field) {
            if (const auto got = read.find(&w); got != read.end())
                return std::min(got->second.entries, limit);
            TermEvaluator ev(cx, base, *w.term->field, w.term->node->term);
            const auto estimate = sampled.find(&w);
            if (estimate == sampled.end() || estimate->second >= limit) return ev.CountUpTo(limit);
            int64_t entries = 0;
            if (auto r = ev.RunUpTo(limit, entries)) read.emplace(&w, Read{std::move(*r), entries});
            return entries;
        }
        int64_t lo = 0, hi = 0;
        bool except = false;
        RowBounds(w.term->node->term, lo, hi, except);
        auto q = cx.s.db->query(kRecordCountUpTo);
        q->bind(1, base.id).bind(2, lo).bind(3, hi).bind(6, limit);
        return q->step() ? q->int64(0) : 0;
    };
    // The terms read on the way that the plan reads whole (all of them when nothing is narrowed) go with it.
    const auto handOver = [&](const std::unordered_set<const ccl::Expr*>* only) {
        for (auto& [w, r] : read)
            if (!only || only->count(w->term->node)) n.read.emplace(w->term->node, std::move(r.result));
        return std::move(n);
    };
    int64_t records = 0, numbers = 0;
    {
        auto q = cx.s.db->query("SELECT record_count, next_rid FROM bases WHERE id = ?1");
        q->bind(1, base.id);
        if (q->step()) records = q->int64(0), numbers = q->int64(1) - 1;
    }
    // Counting index entries costs about what reading them costs, so on a large base whose terms all hit
    // more than the first estimate's limit, they are estimated on a sample of records next (judged by
    // their own items: a few hundred entries' worth): the records a way hits are about its hits in the
    // sample times the record numbers per sample. Narrowing can pay only when some way hits at least
    // kJudgeCost times fewer records than another; when the sample shows none does, nothing more is
    // counted and nothing narrowed. When its narrowest way hit fewer than kSampleTrusted of its records,
    // the sample rules nothing out: the ways are counted.
    auto sampleSaysNo = [&]() {
        const std::vector<int32_t> sample = SampleRecords(numbers);
        const int64_t each = numbers / static_cast<int64_t>(sample.size());
        int64_t fewest = -1, broadest = 0;
        for (const auto& w : ways) {
            Step(cx.s);
            int64_t hits = 0;
            if (w.joined.empty()) {
                // A term that cannot be judged by a record's items is left to the counts.
                if (w.term->field && !TermEvaluator::Judges(*w.term->field, w.term->node->term)) continue;
                hits = static_cast<int64_t>(
                    EvalTermWithin(cx, base, w.term->field, w.term->node->term, sample).hits.rids.size());
            } else {
                std::vector<int32_t> in = sample;
                for (const ConjunctTerm* t : w.joined)
                    in = EvalTermWithin(cx, base, t->field, t->node->term, in).hits.rids;
                hits = static_cast<int64_t>(in.size());
            }
            sampled[&w] = hits * each;
            if (fewest < 0 || hits * each < fewest) fewest = hits * each;
            broadest = std::max(broadest, hits * each);
        }
        return fewest >= kSampleTrusted * each && fewest * kJudgeCost > broadest &&
               sampled.size() == ways.size();
    };
    // Estimates with a growing limit: a narrow term shows itself after reading a few entries, and broad
    // ones never cost more than the limit each. Once the sample has estimated the ways, they are counted
    // once each, up to the largest limit (a count reads no further than its own entries), not again and
    // again with growing limits: the narrowest by the sample first, so that its count is the limit of the
    // others'; those the sample could not judge last. A way the sample puts at four times the largest
    // limit or more (at least a sixteenth of the sample hit) is not the narrowest but by a chance too small
    // to matter, and is not counted: that would only read what the plan without narrowing reads again.
    const int64_t most = std::max(kFirstEstimate, records / kJudgeCost);
    const Way* best = nullptr;
    int64_t least = 0;
    std::vector<const Way*> order;
    for (const auto& w : ways)
        order.push_back(&w);
    for (int64_t limit = kFirstEstimate; !best; limit = sampled.empty() ? std::min(limit * 8, most) : most) {
        least = limit;
        for (const Way* w : order) {
            Step(cx.s);
            int64_t c = count(*w, least);
            if (c < least) {
                least = c;
                best = w;
            }
        }
        if (!best && limit >= most) return handOver(nullptr);
        if (!best && limit == kFirstEstimate && numbers >= kSampleFrom) {
            if (sampleSaysNo()) return handOver(nullptr);
            const auto estimate = [&](const Way* w) {
                const auto e = sampled.find(w);
                return e == sampled.end() ? std::numeric_limits<int64_t>::max() : e->second;
            };
            std::stable_sort(order.begin(), order.end(),
                             [&](const Way* a, const Way* b) { return estimate(a) < estimate(b); });
            order.erase(
                std::remove_if(order.begin(), order.end(),
                               [&](const Way* w) { return sampled.count(w) && estimate(w) >= 4 * most; }),
                order.end());
        }
    }

    // The plan: each other term that can be counted is counted up to the entries whose reading costs as
    // much as judging it on the narrowest term's records; one that has fewer is read from the index (as
    // without narrowing), the others are judged on those records. When no term is judged, nothing is
    // narrowed: every term is read from the index, and the narrowest term's reading is not wasted on a
    // plan that saves nothing (unless the narrowest is a range of several comparisons). Terms that cannot
    // be counted are judged.
    std::unordered_set<const ccl::Expr*> covered;
    if (best->joined.empty())
        covered.insert(best->term->node);
    else
        for (const ConjunctTerm* t : best->joined)
            covered.insert(t->node);
    const int64_t judgeFrom = least * kJudgeCost;
    std::unordered_set<const ccl::Expr*> whole;
    bool judged = false;
    for (const auto& t : terms) {
        if (covered.count(t.node)) continue;
        const Way* alone = nullptr;
        for (const auto& w : ways)
            if (w.term == &t && w.joined.empty()) alone = &w;
        if (!alone) {
            judged = true;
            continue;
        }
        // The sample's estimate when it hit the term (a term it missed is rare: counted, cheaply).
        const auto estimate = sampled.find(alone);
        Step(cx.s);
        const int64_t entries =
            estimate != sampled.end() && estimate->second > 0 ? estimate->second : count(*alone, judgeFrom);
        if (entries >= judgeFrom)
            judged = true;
        else
            whole.insert(t.node);
    }
    // Comparisons on one field read as one range always pay: one reading instead of one per comparison.
    if (!judged && best->joined.empty()) return handOver(nullptr);

    n.narrowed = true;
    n.whole = std::move(whole);
    if (!best->joined.empty()) {
        const ConjunctTerm& first = *best->joined[0];
        n.within =
            Hits::FromRids(TermEvaluator(cx, base, *first.field, first.node->term).SpanRecords(best->span))
                .rids;
        // Each of the terms holds for exactly the records of the span: their one item lies in it.
        for (const ConjunctTerm* t : best->joined) {
            TermResult r;
            r.hits = Hits::FromRids(n.within);
            n.made.emplace(t->node, std::move(r));
        }
        return handOver(&n.whole);
    }
    const auto got = read.find(best);
    TermResult r = got != read.end() ? std::move(got->second.result)
                                     : EvalTerm(cx, base, best->term->field, best->term->node->term);
    n.within = r.hits.rids;
    n.made.emplace(best->term->node, std::move(r));
    return handOver(&n.whole);
}

TermResult EvalTermWithin(EvalContext& cx, const BaseMeta& base, const FieldDef* field, const ccl::Term& term,
                          const std::vector<int32_t>& within) {
    if (field) return TermEvaluator(cx, base, *field, term, &within).Run();
    int64_t lo = 0, hi = 0;
    bool except = false;
    RowBounds(term, lo, hi, except);
    std::vector<int32_t> rids;
    for (int32_t rid : within)
        if (except ? rid != lo : rid >= lo && rid <= hi) rids.push_back(rid);
    TermResult r;
    r.hits = Hits::FromRids(std::move(rids));
    return r;
}

} // namespace zk
