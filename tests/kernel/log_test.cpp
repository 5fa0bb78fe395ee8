// The log's writes of a commit are gathered into few writes; the log is not synced at commit (the group
// sync does that after it). Another connection must still read every commit as soon as it is made, of
// any size, also after the log was checkpointed and started again from its beginning.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "zk_storage.h"

namespace {

namespace fs = std::filesystem;

// The rows of t as one number, read through db.
uint64_t Digest(zk::Db& db) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::string_view bytes) {
        for (unsigned char c : bytes)
            h = (h ^ c) * 1099511628211ull;
    };
    auto q = db.query("SELECT k, v FROM t ORDER BY k");
    while (q->step()) {
        mix(std::to_string(q->int64(0)));
        mix(q->blob(1));
    }
    return h;
}

TEST(GatheredLog, AnotherConnectionReadsEveryCommitAtOnce) {
    std::string pattern = (fs::temp_directory_path() / "zklogXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string path = pattern + "/log.db";
    {
        zk::Db writer(path, 1000, true);
        writer.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;"
                    "CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB); CREATE INDEX tv ON t(v)");
        zk::Db reader(path, 1000, false);
        // Commits of one page to several hundred (more than one gathered write holds), changes in place,
        // deletions, and a checkpoint after which the log starts again from its beginning.
        const struct {
            const char* name;
            const char* sql;
        } steps[] = {
            {"one small row", "INSERT INTO t(v) VALUES(randomblob(20))"},
            {"ten rows", "WITH n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) "
                         "INSERT INTO t(v) SELECT randomblob(900) FROM n"},
            {"large commit", "WITH n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                             "INSERT INTO t(v) SELECT randomblob(1000) FROM n"},
            {"every row changed", "UPDATE t SET v = randomblob(length(v))"},
            {"half deleted", "DELETE FROM t WHERE k % 2 = 0"},
            {"checkpoint", "PRAGMA wal_checkpoint(TRUNCATE)"},
            {"after the log started again", "INSERT INTO t(v) VALUES(randomblob(3000))"},
            {"small change", "UPDATE t SET v = randomblob(10) WHERE k = 1"},
            {"everything deleted", "DELETE FROM t"},
        };
        for (int round = 0; round < 3; ++round) {
            for (const auto& step : steps) {
                writer.exec(step.sql);
                EXPECT_EQ(Digest(reader), Digest(writer)) << step.name << ", round " << round;
            }
        }
    }
    fs::remove_all(pattern);
}

} // namespace
