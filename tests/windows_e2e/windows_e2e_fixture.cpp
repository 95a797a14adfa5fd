#include "windows_e2e_fixture.h"

#include <atomic>

fs::path builtLauncher(const std::wstring& name) {
    // The build tree as Wine's Z: drive shows the Unix root.
    std::wstring directory = L"Z:" + wideFromUtf8(ONEFILE_E2E_LAUNCHER_DIR);
    for (wchar_t& c : directory) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return fs::path(directory) / name;
}

void WindowsLauncherTest::SetUp() {
    // Each test normally runs in a Wine process of its own, started in a
    // fresh scratch directory; a counter keeps several tests of one process
    // apart.
    static std::atomic<int> count{0};
    scratch_ = fs::current_path() / (L"t" + std::to_wstring(++count));
    fs::remove_all(scratch_);
    fs::create_directories(temporaryDirectory());
    fs::create_directories(scratch_ / L"cwd");
}

void WindowsLauncherTest::TearDown() {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
}

std::vector<fs::path> WindowsLauncherTest::leftInTemporaryDirectory() const {
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(temporaryDirectory())) {
        left.push_back(entry.path());
    }
    return left;
}

fs::path WindowsLauncherTest::copyOfLauncher(const std::wstring& name,
                                             const fs::path& relativeDirectory) {
    const fs::path directory = scratch_ / relativeDirectory;
    fs::create_directories(directory);
    const fs::path copy = directory / name;
    fs::copy_file(builtLauncher(name), copy, fs::copy_options::overwrite_existing);
    return copy;
}

WindowsLaunch WindowsLauncherTest::launchOf(const fs::path& program,
                                            const std::vector<std::wstring>& arguments) {
    WindowsLaunch launch;
    launch.program = program.wstring();
    launch.arguments = arguments;
    launch.temporaryDirectory = temporaryDirectory().wstring();
    // Run directory removal has been seen to reach into the working
    // directory under Wine; a directory of the test's own keeps that local.
    launch.workingDirectory = (scratch_ / L"cwd").wstring();
    return launch;
}

std::wstring directoryPart(const std::wstring& path) {
    const size_t separator = path.rfind(L'\\');
    return separator == std::wstring::npos ? path : path.substr(0, separator);
}
