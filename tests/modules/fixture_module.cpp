// SPDX-License-Identifier: MIT
// A stand-in for one of zeda's modules, for the tests of its loading: its entry,
// FIXTURE_ENTRY, returns a header with FIXTURE_IDENTITY; built without
// FIXTURE_ENTRY it has no entry at all.
#include "modules/modules.h"

#ifdef FIXTURE_ENTRY
#ifdef FIXTURE_SAME_BUILD
#include "modules/build_identity.h"
#define FIXTURE_IDENTITY ZEDA_BUILD_IDENTITY
#endif

namespace {
const zeda::ModuleHeader kHeader{FIXTURE_IDENTITY};
}  // namespace

extern "C" const zeda::ModuleHeader* FIXTURE_ENTRY() { return &kHeader; }
#else
extern "C" int zeda_fixture_without_entry() { return 0; }
#endif
