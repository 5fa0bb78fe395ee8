// The parameter blocks against the scripted peer: each record's wire order, the put and get conversions
// (texts cut to their fields and never read past them, byte fields copied as far as they came, flags
// sign-extended, counted lists capped), and what a failed call leaves in a block.
#include "api_session.h"
#include "scripted_peer.h"
#include "zarnzdb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace peer;

namespace {

Bytes N(uint32_t v) {
    Bytes b;
    U32(b, v);
    return b;
}
Bytes B(uint8_t v) {
    return Bytes(1, char(v));
}

using Session = apitest::Api;

// A base definition on the wire: fields 1 to 7, the three flags, fields 8 to 20.
Bytes BaseSpecWire(const Bytes& baf, uint8_t flag, const Bytes& language, const Bytes& bytes15,
                   uint32_t n18) {
    Bytes b = S(baf) + S("bif") + S("vif") + S("") + S("") + S("n6") + S("n7") + B(flag) + B(flag) + B(flag);
    b += S("t8") + S(language) + S("") + S("") + S("") + S("") + S("") + S(bytes15) + S("comment") + S("") +
         N(n18) + S("") + S("n20");
    return b;
}

TEST(ParameterBlocks, BaseDefinitionIsCutToItsFieldsAndSentWithZeroFlags) {
    const Bytes longBaf(140, 'b');
    Session s({Ok(501, BaseSpecWire(longBaf, 1, "MUL", "\x01\x02\x03\x04", 77)), Ok(502), Ok(516)});
    BaseSpecBlock def;
    std::memset(&def, '#', sizeof def);
    EXPECT_EQ(ZdbGetBaseDef(s.h, "T1", &def), 1);
    EXPECT_EQ(std::string(def.bafFile), std::string(133, 'b'));
    EXPECT_STREQ(def.language, "MUL");
    EXPECT_STREQ(def.comment, "comment");
    EXPECT_STREQ(def.file4, "");
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(def.bytes15), 4), Bytes("\x01\x02\x03\x04", 4));
    EXPECT_EQ(def.number18, 77u);
    std::strcpy(def.bafFile, "baf");
    EXPECT_EQ(ZdbPutBaseDef(s.h, &def), 1);
    EXPECT_EQ(ZdbPutThesDef(s.h, &def), 1);
    EXPECT_EQ(ZdbPutBaseDef(s.h, nullptr), 0); // nothing to send: nothing is done
    auto sent = s.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Hex(sent[0]), Hex(Request(501, S("T1"))));
    const Bytes put = BaseSpecWire("baf", 0, "MUL", "\x01\x02\x03\x04", 77);
    EXPECT_EQ(Hex(sent[1]), Hex(Request(502, put)));
    EXPECT_EQ(Hex(sent[2]), Hex(Request(516, put)));
}

// A field definition record on the wire with the given name, first flag and field 12.
Bytes FieldSpecWire(const Bytes& name, uint8_t orig, uint32_t n12) {
    Bytes b = S(name) + S("STRING") + S("") + N(4) + B(orig) + B(0) + B(1) + B(0) + B(0) + B(0) + B(0);
    return b + N(n12) + N(13) + N(14) + N(15) + S("SQL: SERIAL") + S("T2.ID") + S("") + S("") + N(20);
}

TEST(ParameterBlocks, FieldSpecificationByItsKeys) {
    Session s({Ok(505, FieldSpecWire("NAME", 0xFF, 12)), Answer(Reply(505, 2, "", FieldSpecWire("X", 1, 1))),
               Ok(507), Ok(506)});
    FieldSpecBlock spec;
    std::memset(&spec, '#', sizeof spec);
    std::strcpy(spec.name, "NAME");
    EXPECT_EQ(ZdbGetFieldSpec(s.h, &spec), 1);
    EXPECT_EQ(spec.cOrig, -1); // a flag byte is sign-extended
    EXPECT_EQ(spec.cPattern, 1);
    EXPECT_EQ(spec.number12, 12u);
    EXPECT_STREQ(spec.typeName, "STRING");
    EXPECT_STREQ(spec.reference, "T2.ID");
    // A failed lookup gives back the key as sent, every other field empty or 0.
    std::strcpy(spec.name, "OTHER");
    EXPECT_EQ(ZdbGetFieldSpec(s.h, &spec), 2);
    EXPECT_STREQ(spec.name, "OTHER");
    EXPECT_STREQ(spec.typeName, "");
    EXPECT_EQ(spec.cOrig, 0);
    EXPECT_EQ(spec.number20, 0u);
    spec.number12 = 5;
    EXPECT_EQ(ZdbDeleteFieldSpec(s.h, &spec), 1);
    // A text that fills its field without a terminator is taken within the field.
    std::memset(spec.name, 'n', sizeof spec.name);
    spec.number4 = 4;
    EXPECT_EQ(ZdbPutFieldSpec(s.h, &spec), 1);
    auto sent = s.Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(Hex(sent[0]), Hex(Request(505, S("NAME"))));
    EXPECT_EQ(Hex(sent[1]), Hex(Request(505, S("OTHER"))));
    EXPECT_EQ(Hex(sent[2]), Hex(Request(507, S("OTHER") + N(5))));
    EXPECT_EQ(sent[3].substr(3, 2 + 18), S(Bytes(18, 'n')));
}

TEST(ParameterBlocks, AccessTableIsCopiedAsFarAsItCame) {
    const Bytes big(1200, '\x03');
    Session s({Ok(509, B(1) + B(0xFE) + S(big) + S("u") + S("b")),
               Ok(509, B(0) + B(0) + S(Bytes(10, '\x07')) + S("") + S("")), Ok(510)});
    BaseAccessBlock access;
    std::memset(&access, '#', sizeof access);
    EXPECT_EQ(ZdbGetDbAccess(s.h, "T1", &access), 1);
    EXPECT_EQ(access.cAllAccess, 1);
    EXPECT_EQ(access.cSelAccess, -2);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(access.access), 1000), Bytes(1000, '\x03'));
    EXPECT_STREQ(access.text4, "u");
    EXPECT_EQ(ZdbGetDbAccess(s.h, "T1", &access), 1);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(access.access), 12), Bytes(10, '\x07') + Bytes(2, '\x03'));
    EXPECT_EQ(ZdbPutDbAccess(s.h, &access), 1);
    auto sent = s.Sent();
    ASSERT_EQ(sent.size(), 3u);
    // The access table always goes as all its 1000 bytes.
    const Bytes table = Bytes(10, '\x07') + Bytes(990, '\x03');
    EXPECT_EQ(Hex(sent[2]), Hex(Request(510, B(0) + B(0) + S(table) + S("") + S(""))));
}

TEST(ParameterBlocks, ClusterCountsAreCappedAtThirty) {
    Bytes twelve = N(12);
    for (int i = 1; i <= 12; ++i)
        twelve += S("M" + std::to_string(i));
    Bytes fortyFive = N(45);
    for (int i = 1; i <= 30; ++i)
        fortyFive += S("E" + std::to_string(i));
    Session s({Ok(511, twelve + S("cluster")), Ok(511, fortyFive + S("tail")), Ok(512), Ok(512)});
    ClusterSpecBlock spec;
    std::memset(&spec, '#', sizeof spec);
    EXPECT_EQ(ZdbGetDbCluster(s.h, "C", &spec), 1);
    EXPECT_EQ(spec.count, 12);
    EXPECT_STREQ(spec.entries[11], "M12");
    EXPECT_STREQ(spec.entries[12], "");
    EXPECT_STREQ(spec.entries[29], "");
    EXPECT_STREQ(spec.text, "cluster");
    // A reply announcing more than 30 reads 30 entries, then the text.
    EXPECT_EQ(ZdbGetDbCluster(s.h, "C", &spec), 1);
    EXPECT_EQ(spec.count, 30);
    EXPECT_STREQ(spec.entries[29], "E30");
    EXPECT_STREQ(spec.text, "tail");
    spec.count = 45;
    EXPECT_EQ(ZdbPutDbCluster(s.h, &spec), 1);
    spec.count = -1;
    EXPECT_EQ(ZdbPutDbCluster(s.h, &spec), 1);
    auto sent = s.Sent();
    ASSERT_EQ(sent.size(), 4u);
    Bytes put30 = N(30);
    for (int i = 1; i <= 30; ++i)
        put30 += S("E" + std::to_string(i));
    EXPECT_EQ(Hex(sent[2]), Hex(Request(512, put30 + S("tail"))));
    EXPECT_EQ(Hex(sent[3]), Hex(Request(512, N(0xFFFFFFFFu) + S("tail"))));
}

// A user profile on the wire as GetUserProfile reads it, with count list entries of value 1000 + i.
Bytes ProfileWire(uint32_t count, uint32_t entries, uint8_t vms) {
    Bytes b = S("t1") + S("t2") + S("t3") + S("t4") + S("t5") + S("t6") + S("\x0A\x0B") + N(8) + N(9);
    b += B(1) + B(0) + B(vms) + N(count);
    for (uint32_t i = 0; i < entries; ++i)
        b += N(1000 + i);
    return b;
}

TEST(ParameterBlocks, UserProfileListIsCappedAtAHundred) {
    Session s({Ok(416, ProfileWire(250, 250, 0xFF)), Ok(416, ProfileWire(3, 3, 1)), Answer(Reply(416, 2)),
               Ok(417)});
    UserSpecBlock profile;
    std::memset(&profile, 0x11, sizeof profile);
    EXPECT_EQ(ZdbGetUserProfile(s.h, "alice", &profile), 1);
    EXPECT_EQ(profile.count, 100u);
    EXPECT_EQ(profile.list[99], 1099u);
    EXPECT_EQ(profile.cVmsEntry, -1);
    EXPECT_EQ(profile.cUserManager, 1);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(profile.bytes7), 2), "\x0A\x0B");
    profile.list[3] = 4242;
    EXPECT_EQ(ZdbGetUserProfile(s.h, "alice", &profile), 1);
    EXPECT_EQ(profile.count, 3u);
    EXPECT_EQ(profile.list[2], 1002u);
    EXPECT_EQ(profile.list[3], 4242u); // beyond the count: as it was
    // A failed call: empty texts, zero numbers and flags, count 0; the two bytes keep their contents.
    EXPECT_EQ(ZdbGetUserProfile(s.h, "alice", &profile), 2);
    EXPECT_STREQ(profile.text1, "");
    EXPECT_EQ(profile.number8, 0u);
    EXPECT_EQ(profile.cVmsEntry, 0);
    EXPECT_EQ(profile.count, 0u);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(profile.bytes7), 2), "\x0A\x0B");
    // Storing sends ten items, whatever the list, the count and the two manager flags hold.
    std::strcpy(profile.text1, "T1");
    profile.number8 = 8;
    profile.cVmsEntry = 0x101;
    profile.cUserManager = 1;
    profile.count = 0xFFFFFFFFu;
    EXPECT_EQ(ZdbPutUserProfile(s.h, &profile), 1);
    auto sent = s.Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(Hex(sent[0]), Hex(Request(416, S("alice"))));
    EXPECT_EQ(Hex(sent[3]), Hex(Request(417, S("T1") + S("") + S("") + S("") + S("") + S("") + S("\x0A\x0B") +
                                                 N(8) + N(0) + B(1))));
}

TEST(ParameterBlocks, TextSeparatorsTakeTheirNumbersAsUnsignedBytes) {
    Session s({Ok(523, B(0xE9) + B(2) + B(3) + B(4) + S("a") + S("b") + S("c") + S("d") + S("e") + S("f")),
               Ok(524)});
    TextSepaSpecBlock seps;
    std::memset(&seps, '#', sizeof seps);
    EXPECT_EQ(ZdbGetTextSeparators(s.h, &seps), 1);
    EXPECT_EQ(seps.value1, 233);
    EXPECT_EQ(seps.value4, 4);
    EXPECT_STREQ(seps.text10, "f");
    seps.value1 = 0x1FF;
    EXPECT_EQ(ZdbPutTextSeparators(s.h, &seps), 1);
    auto sent = s.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Hex(sent[0]), Hex(Request(523)));
    EXPECT_EQ(Hex(sent[1]), Hex(Request(524, B(0xFF) + B(2) + B(3) + B(4) + S("a") + S("b") + S("c") +
                                                 S("d") + S("e") + S("f"))));
}

} // namespace
