/* The kernel header must compile as C as well: the layout checks run in both languages. */
#include "zdbsrtl64.h"
#include "zk_testhooks.h"

int zk_layout_c_compiles(void) {
    return (int)sizeof(FilterData);
}
