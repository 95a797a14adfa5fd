/*
 * Packs the launcher that a test runs and rewrites launch options so that the sandbox starts it.
 * The free functions recognise a sandbox that could not be set up and quote text for use in a
 * regular expression.
 */
#include "reliability_fixture.h"

const fs::path& ReliabilityTest::payloadLauncher(const PayloadShape& shape) {
    // Packed once per fixture object: the first call's shape holds, and a later call with another
    // shape gets the same launcher.
    if (payloadLauncher_.empty()) {
        fs::path launcher = scratch() / "bin" / "payload-launcher";
        packPayloadLauncher(payloadSource(), launcher, shape);
        payloadLauncher_ = launcher;
    }
    return payloadLauncher_;
}

LaunchOptions ReliabilityTest::inSandbox(const LaunchOptions& options,
                                         const std::vector<std::string>& sandboxArguments) const {
    LaunchOptions sandboxed = options;
    sandboxed.program = ONEFILE_SANDBOX_PATH;
    sandboxed.arguments = {sandboxed.program};
    sandboxed.arguments.insert(sandboxed.arguments.end(), sandboxArguments.begin(),
                               sandboxArguments.end());
    sandboxed.arguments.push_back("--");
    sandboxed.arguments.push_back(options.program);
    // The first argument is left out because the program already stands after "--";
    // options.arguments must therefore not be empty. {L, "exit-after", "0", "5"} ends as "--", L,
    // "exit-after", "0", "5".
    sandboxed.arguments.insert(sandboxed.arguments.end(), options.arguments.begin() + 1,
                               options.arguments.end());
    return sandboxed;
}

bool sandboxUnavailable(const Outcome& outcome) {
    // The status alone would not do, as the program run inside may itself exit with 77.
    return outcome.exitCode() == 77 && outcome.errors.starts_with("sandbox unavailable: ");
}

std::string regexEscaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}
