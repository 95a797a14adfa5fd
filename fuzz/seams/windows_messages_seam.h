#pragma once

#include <string>

/// The target path of the last failed open in the Windows walk, unit for
/// unit (its error line shows units above 0x7E as '?').
const std::u16string& lastFailedOpenPath();

/// Forgets that path, so that no input sees the one of an input before it.
void forgetLastFailedOpenPath();
