// Collecting the exit status of started programs nobody waits for, so that none is left
// behind as a zombie.
#pragma once

#include <sys/types.h>

namespace kelpo::platform {

// Reaps the child `pid` once it has ended, from a background thread, by waiting for that pid
// alone. Nothing else changes: no SIGCHLD handler is installed and no wait for any child is
// made, so the children other parts of the program start and wait for (QProcess, say) keep
// their statuses.
void reap_when_done(pid_t pid);

} // namespace kelpo::platform
