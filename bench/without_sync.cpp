// Preloaded by the benchmark's --sync-cost runs only: fsync returns at once,
// so that the time a run spends waiting for the disk can be told apart.
extern "C" int fsync(int) { return 0; }
