// where_sweep.h - the rows of where_bench's table H, shared by where_bench_home (which stores them) and
// where_bench (which stores the same in SQLite): A, B and C spread evenly over 0 to 99 and apart from each
// other, E<s> true for s % of the rows.
#pragma once

namespace where_sweep {

const int kShares[] = {1, 5, 10, 25, 50, 100};

inline long SweepA(long i) {
    return (i * 37) % 100;
}
inline long SweepB(long i) {
    return (i * 53 + i / 100 + 11) % 100;
}
inline long SweepC(long i) {
    return (i * 71 + i / 1000 + 5) % 100;
}
inline bool SweepE(int share, long i) {
    return share == 100 || (i * 7 + i / 100) % (100 / share) == 0;
}

} // namespace where_sweep
