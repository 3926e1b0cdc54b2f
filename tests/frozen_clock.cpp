// Preloaded into the program under test: the wall clock stands still at the
// moment ZELTRAN_FROZEN_TIME gives (seconds since 1970), so that dates and
// log time stamps are the same on every run. Other clocks run as usual.

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <cstdlib>

namespace {

bool frozenSeconds(time_t* seconds) {
  const char* text = std::getenv("ZELTRAN_FROZEN_TIME");
  if (!text) return false;
  *seconds = static_cast<time_t>(std::strtoll(text, nullptr, 10));
  return true;
}

}  // namespace

extern "C" {

time_t time(time_t* result) {
  time_t now = 0;
  if (!frozenSeconds(&now)) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    now = ts.tv_sec;
  }
  if (result) *result = now;
  return now;
}

int clock_gettime(clockid_t clock, timespec* ts) {
  time_t now = 0;
  if ((clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE) && frozenSeconds(&now)) {
    ts->tv_sec = now;
    ts->tv_nsec = 0;
    return 0;
  }
  using RealClock = int (*)(clockid_t, timespec*);
  static const auto real = reinterpret_cast<RealClock>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real(clock, ts);
}

int gettimeofday(timeval* tv, void*) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tv->tv_sec = ts.tv_sec;
  tv->tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
  return 0;
}

}  // extern "C"
