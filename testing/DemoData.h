#pragma once

class LocalService;

// The accounts and content that the demo service starts with.
namespace DemoData {

// The token that signs the demo account in.
const char* demoToken();
// `otherHost` stands for the rest of the web: it serves the saved links' thumbnails.
void install(LocalService& service, LocalService* otherHost = nullptr);

} // namespace DemoData
