// Starting from anywhere: the run folder is the working directory when it holds
// "tarnwel.ini", else $TARNWEL_HOME, else beside the program ("../run", "../share/tarnwel");
// the settings file's relative paths (log, personalities) are taken from the folder it came
// from. Copies of the binary stand in a temporary tree so that nothing of the project's own
// run/ is found by accident.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A settings file that names the folder it lies in, so the output shows which was used.
std::string settings_naming(const std::string& folder) { return "name " + folder + " X\n"; }

void make_run_folder(const TempDir& root, const std::string& folder) {
    root.make_dir(folder);
    root.make_dir(folder + "/log");
    root.write(folder + "/tarnwel.ini", settings_naming(fs::path(folder).filename().string()));
}

// The binary copied to root/<place>/tarnwel.
std::string copy_binary(const TempDir& root, const std::string& place) {
    fs::create_directories(root.file(place));
    const std::string target = root.file(place + "/tarnwel");
    fs::copy_file(TARNWEL_BINARY, target);
    return target;
}

// Runs `program` in `cwd` with TARNWEL_HOME set to `home` (unset when empty), with a command
// line that greets "Line".
EngineRun run_in(const TempDir& cwd, const std::string& program, const std::string& home,
                 const std::string& input) {
    std::vector<std::string> args;
    if (home.empty()) {
        args = {"-u", "TARNWEL_HOME", program};
    } else {
        args = {"TARNWEL_HOME=" + home, program};
    }
    for (const char* word : {"name", "Line", "X"}) args.push_back(word);
    EngineProcess p(cwd, args, "/usr/bin/env");
    p.send(input);
    p.close_input();
    EngineRun r;
    r.exit_code = p.wait_exit(20000);
    r.raw = p.output();
    r.output = without_loader_lines(r.raw);
    return r;
}

}  // namespace

TEST(RunFolder, FirstFolderWithASettingsFileWins) {
    struct Case {
        const char* name;
        bool in_cwd;             // the working directory holds its own settings file
        const char* home;        // folder of $TARNWEL_HOME under the root, "" for unset
        const char* program;     // where the binary lies under the root
        const char* beside;      // run folder beside it, "" for none
        const char* greeting;    // the folder whose settings ran, or nullptr: none found
    };
    const Case cases[] = {
        {"working directory first", true, "home", "build", "run", "cwd"},
        {"then TARNWEL_HOME", false, "home", "build", "run", "home"},
        {"then ../run beside the program", false, "", "build", "run", "run"},
        {"installed: ../share/tarnwel", false, "", "prefix/bin", "prefix/share/tarnwel", "tarnwel"},
        {"a home without settings is passed over", false, "empty", "build", "run", "run"},
        {"none anywhere", false, "", "build", "", nullptr},
    };
    for (const Case& c : cases) {
        TempDir root;
        TempDir cwd;
        if (c.in_cwd) cwd.write("tarnwel.ini", settings_naming("cwd"));
        std::string home;
        if (*c.home) {
            if (std::string(c.home) == "empty") root.make_dir(c.home);
            else make_run_folder(root, c.home);
            home = root.file(c.home);
        }
        if (*c.beside) make_run_folder(root, c.beside);
        const std::string program = copy_binary(root, c.program);
        const EngineRun r = run_in(cwd, program, home, "name Input X\n");
        EXPECT_EQ(r.exit_code, 0) << c.name;
        // Without a settings file the engine ends at once: no command line, no input.
        if (!c.greeting) {
            EXPECT_EQ(r.output, "Tarnwel.ini not found!\n") << c.name;
            continue;
        }
        EXPECT_EQ(r.output, "Hello " + std::string(c.greeting) + "!\nHello Line!\nHello Input!\n")
            << c.name;
        // The log goes to the run folder's log/, not to the folder the engine started in.
        if (!c.in_cwd) {
            const std::string folder = std::string(c.greeting) == "home"   ? c.home
                                       : std::string(c.greeting) == "run"  ? "run"
                                                                           : c.beside;
            EXPECT_TRUE(root.exists(folder + "/log/log000.txt")) << c.name;
            EXPECT_FALSE(cwd.exists("log")) << c.name;
        }
    }
}

TEST(RunFolder, SettingsPathsAreTakenFromTheRunFolder) {
    // The personality named by the settings file is read from the run folder's personality/,
    // and the engine plays from there in both protocols.
    TempDir root;
    TempDir cwd;
    root.make_dir("run");
    root.make_dir("run/personality");
    root.write("run/personality/default.per",
               file_text(std::string(TARNWEL_SOURCE_DIR) + "/run/personality/default.per"));
    root.write("run/tarnwel.ini", "personality default\n");
    const std::string program = copy_binary(root, "build");
    const EngineRun xboard = run_in(cwd, program, "", "new\nsd 3\ngo\n");
    EXPECT_EQ(xboard.exit_code, 0);
    EXPECT_FALSE(contains(xboard.output, "not found")) << xboard.output;
    EXPECT_TRUE(contains(xboard.output, "\nmove ")) << xboard.output;
    const EngineRun uci = run_in(cwd, program, "", "uci\nposition startpos\ngo depth 3\n");
    EXPECT_EQ(uci.exit_code, 0);
    EXPECT_TRUE(contains(uci.output, "option name Personality type combo default default var default\n"))
        << uci.output;
    EXPECT_TRUE(contains(uci.output, "\nbestmove ")) << uci.output;
}
