#pragma once

class LocalService;

// The accounts and content that the demo service starts with.
namespace DemoData {

// The token that signs the demo account in.
const char* demoToken();
void install(LocalService& service);

} // namespace DemoData
