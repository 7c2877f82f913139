#pragma once

class LocalService;

// The routes of the local Quillby service, one install function per area.
// Each area lives in its own file under testing/routes/.
namespace ServiceRoutes {

void installAll(LocalService& service);

void installAccountRoutes(LocalService& service);
void installStatsRoutes(LocalService& service);

} // namespace ServiceRoutes
