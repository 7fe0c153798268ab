// A probing library that lacks its probe entry point: the engine must refuse it.
extern "C" __attribute__((visibility("default"))) void load_egbb_5men(char*, int, int) {}
