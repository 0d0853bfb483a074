// Loaded into corvane with LD_PRELOAD by the hazard that signals it after its rename: every fsync
// of a directory first waits half a second, so that the moment between the rename and the end of
// the run lasts long enough for a test to send a signal into it.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int fsync(const int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) usleep(500000);
  return static_cast<int>(syscall(SYS_fsync, descriptor));
}
