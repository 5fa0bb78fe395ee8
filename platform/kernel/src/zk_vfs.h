// The file layer the kernel's connections open their files through: the system's default SQLite VFS,
// except that the write-ahead log's writes of one commit reach the file in two writes instead of two per
// page.
//
// SQLite writes a commit to the log as two writes per page (the frame's header, then the page), and the
// kernel syncs the log after every commit: on Linux the sync of a file written in many small pieces takes
// measurably longer than that of the same bytes written at once, and each write is a system call of its
// own. So the writes of a log file are gathered while they follow each other in the file, and handed on
// with the header of a commit's last frame (the frame whose header carries the database size) and its page,
// before SQLite publishes the commit to other connections; any other use of the file (a read, a sync, a
// truncation, its size, closing it, a write elsewhere) hands on what was gathered first. A write that fails
// thus still fails the commit that made it, as it would unbuffered.
#pragma once

namespace zk {

// The name of the VFS to open the kernel's databases with (registered on first use).
const char* KernelVfs();

// Test hook: the next count syncs of a log file fail as a disk that cannot write would (an I/O error),
// without syncing; 0 ends it.
void FailLogSyncs(int count);

} // namespace zk
