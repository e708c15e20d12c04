// The sample game's error texts, as a released game ships them: the error-message file
// (krbin\kre.kbn) with a text for every message id the engine reports, and the command list's
// file-error texts, so that each error reads in the sample as its players would see it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/error_message_writer.h"

// Every message id with its text, in CP932; empty when a text could not be converted.
std::vector<ErrorMessageEntry> SampleErrorMessages();

// The runtime library's texts for the error numbers 0 to 36, which the save commands show
// after a failed write.
std::vector<std::string> SampleFileErrorTexts();
