#pragma once

#ifdef ONEFILE_E2E_BUILDING_COMPANION
#define ONEFILE_E2E_COMPANION_API __declspec(dllexport)
#else
#define ONEFILE_E2E_COMPANION_API __declspec(dllimport)
#endif

/// A fixed text, so that the probe shows that its import was resolved.
extern "C" ONEFILE_E2E_COMPANION_API const char* companionText();
