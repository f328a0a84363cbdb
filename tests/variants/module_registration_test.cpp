// The 24 style modules registered and unregistered by several programs at once: each registration and
// each unregistration is whole, so the registry ends exactly as one program alone would leave it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "tests/platform/registry/temp_registry.h"
#include "variants/configuration.h"

namespace {

// Registers every module, unregisters every module and registers them again, in table order; 0 when
// every call succeeded, else 1 + the index of the failing module.
int RegisterUnregisterRegister() {
    for (const char* entry : {"DllRegisterServer", "DllUnregisterServer", "DllRegisterServer"}) {
        for (size_t i = 0; i < kConfigurationCount; ++i) {
            const std::string path =
                std::string(ZT_STYLES_DIR) + "/" + kConfigurations[i].internalName + ".so";
            if (CallModuleEntry(path.c_str(), entry) != S_OK) {
                return 1 + static_cast<int>(i);
            }
        }
    }
    return 0;
}

// Starts `count` processes running the rounds, released together, and waits for them; their exit
// codes. A process still running after a generous bound is ended by its alarm and counted as failed
// (-1), so a hang shows as a failure.
std::vector<int> RunTogether(int count) {
    int go[2];
    if (::pipe(go) != 0) {
        return std::vector<int>(count, -1);
    }
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(600);
            ::close(go[1]);
            char c;
            if (::read(go[0], &c, 1) != 0) { // end of file when the parent closes its end
                ::_exit(100);
            }
            ::_exit(RegisterUnregisterRegister());
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    std::vector<int> codes;
    for (pid_t pid : children) {
        int status = 0;
        pid_t ended = -1;
        while (pid > 0 && (ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        codes.push_back(ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return codes;
}

TEST(ModuleRegistration, SeveralProgramsAtOnceEndAsOneProgramAlone) {
    std::string alone;
    {
        TempRegistry reg;
        ASSERT_EQ(RunTogether(1), std::vector<int>{0});
        alone = reg.Text();
    }
    ASSERT_NE(alone.find("InprocServer32"), std::string::npos) << alone;

    TempRegistry reg;
    EXPECT_EQ(RunTogether(4), std::vector<int>(4, 0)) << "every call succeeds";
    EXPECT_EQ(reg.Text(), alone);
}

} // namespace
