#pragma once
// The steps every program the host starts goes through between fork and
// exec, and the parent's look at how the exec went. A status pipe whose
// write end closes at exec carries the child's errno when exec (or a step
// before it) failed.

// In the child, with only async-signal-safe calls: nothing of the host's
// descriptors but 0 to 2 and the status pipe reaches the program, and every
// signal has its default action and is unblocked, whatever the host set up.
void child_prepare_exec(int status_fd);
// In the child: the errno on the status pipe, then _exit(127).
[[noreturn]] void child_fail(int status_fd);
// In the parent, with the status pipe's read end (closed here): 0 when the
// exec went through, else the child's errno.
int child_exec_error(int status_read_fd);
