// zdbs_fixture_loader - prepares a kernel home for end-to-end runs of the server: creates it with the given
// administrator when it does not exist and loads fixture files into it.
//
//   zdbs_fixture_loader HOME ADMIN PASSWORD [FIXTURE ...]
#include "zdbsrtl64.h"
#include "zk_testhooks.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: zdbs_fixture_loader HOME ADMIN PASSWORD [FIXTURE ...]\n");
        return 2;
    }
    int32_t rc = zk_open_file_home(argv[1], argv[2], argv[3]);
    if (!(rc & 1)) {
        fprintf(stderr, "zdbs_fixture_loader: cannot open %s: %s (%d)\n", argv[1], zk_last_error(), rc);
        return 1;
    }
    for (int i = 4; i < argc; ++i) {
        rc = zk_load_fixture(argv[i]);
        if (!(rc & 1)) {
            fprintf(stderr, "zdbs_fixture_loader: %s: %s (%d)\n", argv[i], zk_last_error(), rc);
            zk_reset();
            return 1;
        }
    }
    zk_reset();
    return 0;
}
