// Record, part and cursor wrappers over kernel handles.
#include "zarnrecord.h"

ZarnRecord::ZarnRecord(ZdbHandle recordControl, int searchSetNumber, int recordNumber, int rid)
    : control(recordControl), searchSetNumber(searchSetNumber), recordNumber(recordNumber), rid(rid) {
    // Runs after the initializer list, so the record control it reads is already held.
    LoadParts();
}

void ZarnRecord::LoadParts() {
    int32_t hits = 0;
    int32_t parts = 0;
    int32_t last = 0;
    // Only a successful call that reports at least one hit part counts as a part search; zero hits
    // falls through to the whole record's part count.
    if ((ZdbHitParts(control.get(), &hits, &parts, &last) & 1) != 0 && hits >= 1) {
        hitPartCount = hits;
        partCount = parts;
        lastPart = last;
        return;
    }
    hitPartCount = 0;
    partCount = 0;
    lastPart = 0;
    int32_t count = 0;
    ZdbPartCount(control.get(), &count);
    // A negative count means no parts.
    partCount = count < 0 ? 0 : count;
    lastPart = partCount;
}

ZarnEntity* ZarnRecord::GetEntity(int n) {
    int32_t part = 0;
    if (hitPartCount != 0) ZdbGetHitPart(control.get(), n, &part);
    // A part left at 0 (no hit parts, or a failed lookup) means part n itself: n=3 visits part 3.
    if (part == 0) part = n;
    return new ZarnEntity(this, part);
}
