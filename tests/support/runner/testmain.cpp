// The entry point of a subsystem's test executable: `<subsystem>_tests
// tst_<unit> [QtTest arguments...]` runs that file's test class in this
// process, exactly as the file's own executable used to.
#include "testregistry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, zarvo_test::UnitMain>& units() {
    static std::map<std::string, zarvo_test::UnitMain> registered;
    return registered;
}

std::string unitName(const char* sourceFile) {
    std::string name(sourceFile);
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const auto dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

} // namespace

zarvo_test::Registration::Registration(const char* sourceFile, UnitMain unitMain) {
    const auto [entry, added] = units().emplace(unitName(sourceFile), unitMain);
    if (!added) {
        // Two test classes in one file would silently drop one of them.
        std::fprintf(stderr, "%s registers a second test class; one QTEST_MAIN per file\n", sourceFile);
        std::abort();
    }
}

int main(int argc, char* argv[]) {
    const auto found = argc > 1 ? units().find(argv[1]) : units().end();
    if (found == units().end()) {
        std::fprintf(stderr, "usage: %s <unit> [QtTest arguments...]\nunits:\n", argv[0]);
        for (const auto& [name, unitMain] : units())
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    // The unit sees the command line its own executable would have had.
    std::vector<char*> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    arguments.push_back(nullptr);
    return found->second(argc - 1, arguments.data());
}
