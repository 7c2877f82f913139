#pragma once

#include <QString>

class LocalService;

// The accounts and content that the demo service starts with.
namespace DemoData {

// The token that signs the demo account in.
const char* demoToken();
// `otherHost` stands for the rest of the web: it serves the saved links' thumbnails.
void install(LocalService& service, LocalService* otherHost = nullptr);
// The notes key that the demo account's notes are sealed with ("qkey" and its
// digits): the program asks for it on the first visit to Notes.
const char* demoNotesKey();
// Keeps the demo account's notes in the file at `path` (made for the owner
// alone): takes them from it when it exists, and writes it after every change,
// so that notes written in one run of the demo are there in the next.
void keepNotesInFile(LocalService& service, const QString& path);

} // namespace DemoData
