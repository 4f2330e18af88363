// A small process for the platform tests that need a second process:
//   platform_probe lock            holds the "Talvoro" instance lock until killed; ends at
//                                  once, silently, when another process holds it, and with
//                                  status 1 and the reason when there is no lock to take
//   platform_probe read NAME       prints the setting
//   platform_probe write NAME VAL  writes the setting
//   platform_probe churn           rewrites the setting "counter" forever
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/instance_lock.h"
#include "platform/settings_file.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    talvoro::SettingsFile settings(talvoro::SettingsFile::DefaultPath());
    if (mode == "lock") {
        std::string problem;
        switch (talvoro::AcquireInstanceLock("Talvoro", &problem)) {
            case talvoro::InstanceLock::kTaken:
                break;
            case talvoro::InstanceLock::kHeldElsewhere:
                return 0;
            case talvoro::InstanceLock::kUnavailable:
                std::fprintf(stderr, "%s\n", problem.c_str());
                return 1;
        }
        std::puts("locked");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    if (mode == "read" && argc == 3) {
        std::fputs(settings.Read(argv[2]).c_str(), stdout);
        return 0;
    }
    if (mode == "write" && argc == 4) return settings.Write(argv[2], argv[3]) ? 0 : 1;
    if (mode == "churn") {
        // A long value makes each write take long enough to be killed in the middle.
        std::string padding(64 * 1024, 'x');
        for (long i = 0;; ++i)
            settings.Write("counter", std::to_string(i) + padding);
    }
    return 2;
}
