// ThreadSanitizer's built-in suppressions, linked into every program of a
// ThreadSanitizer build. glibc serialises tzset() with a lock of its own
// (tzset and localtime_r are MT-Safe), which ThreadSanitizer cannot see: two
// threads that format local times (the status pages, glog's log lines) each
// free and copy the zone's name under that lock and are reported as a race.
extern "C" const char* __tsan_default_suppressions() { return "race:tzset_internal\n"; }
