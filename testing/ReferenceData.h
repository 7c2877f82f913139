#pragma once

#include <QString>

// Reference data that the repository must not hold, fetched once by
// scripts/fetch-test-data.sh into a cache folder outside it.
namespace ReferenceData {

// $QUILLBY_TEST_DATA, else "quillby-test-data" in the user's cache folder.
QString folder();
// The model family's real "tokenizer.json" and "tokenizer_config.json".
QString tokenizerFolder();
bool hasTokenizer();
// What a test or benchmark says when it skips for want of the tokenizer.
QString missingTokenizerMessage();

} // namespace ReferenceData
