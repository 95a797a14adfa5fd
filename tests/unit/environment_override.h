#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

/// Sets and unsets environment variables for one test and puts every variable
/// it touched back as it found it, so tests sharing a process stay independent.
class EnvironmentOverride {
  public:
    EnvironmentOverride() = default;
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

    ~EnvironmentOverride() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

    /// An empty optional unsets the variable.
    void assign(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.contains(name)) {
            const char* current = getenv(name.c_str());
            saved_.emplace(name, current ? std::optional<std::string>(current) : std::nullopt);
        }
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }

    void set(const std::string& name, const std::string& value) { assign(name, value); }
    void unset(const std::string& name) { assign(name, std::nullopt); }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};
