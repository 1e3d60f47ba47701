// Loads the built library into a fresh process per scenario, with the SDK and
// OS-layer stand-ins primed before the load.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <unistd.h>

#include "host_ref.h"
#include "host_sdk_control.h"
#include "pxal_control.h"

namespace {

using namespace qel;

// Keeps what the library hands over in two parallel vectors, so index i in both belongs to one
// registerProvider call. The pointer is adopted without an AddRef, so the reference that comes
// with it becomes the vector's own; checkProvider depends on that when it expects HasOneRef.
class RecordingRegistry : public host::RefCountedObject<IHostExtensionRegistry> {
public:
    void registerProvider(const char* name, IHostFilterProvider* provider) override {
        names.emplace_back(name);
        providers.push_back(host::HostRef<IHostFilterProvider>::adopt(provider));
    }
    std::vector<std::string> names;
    std::vector<host::HostRef<IHostFilterProvider>> providers;
};

// Collects failed checks; the child process exits with 1 and prints them when any failed.
struct Checks {
    std::ostringstream failures;
    void expect(bool ok, const std::string& what) {
        if (!ok) failures << "failed: " << what << "\n";
    }
    // Ends the child with _exit, which runs no static destructors or atexit handlers, so nothing
    // is torn down while the extension is still loaded. It does not flush stdio either, hence the
    // explicit fflush before it.
    [[noreturn]] void finish() {
        const std::string text = failures.str();
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        _exit(text.empty() ? 0 : 1);
    }
};

void* loadExtension(Checks& checks) {
    void* library = dlopen(ZELKA_EXTENSION_PATH, RTLD_NOW | RTLD_LOCAL);
    checks.expect(library != nullptr, std::string("dlopen: ") + (library ? "" : dlerror()));
    if (!library) checks.finish();
    return library;
}

void loadRegistersTheGroupAndThenTheFactory() {
    Checks checks;
    void* library = loadExtension(checks);
    const auto& groups = pxal::groupRegistrations();
    checks.expect(groups.size() == 1, "one group registration");
    // A wrong count is recorded as a failure, but the entry may not exist, so the element checks
    // are skipped instead of reading past the end.
    if (groups.size() == 1) {
        checks.expect(groups[0].group == "zelka_vistrel_extension", "group name");
        checks.expect(groups[0].flags == 0 && groups[0].mode == 1, "arguments 0 and 1");
        // dladdr finds the loaded object that contains the address. Comparing its file name shows
        // that the address belongs to the extension and not to the test binary.
        Dl_info info{};
        checks.expect(dladdr(groups[0].address, &info) != 0 && info.dli_fbase != nullptr &&
                          std::string(info.dli_fname).find("libzelka_vistrel_extension") != std::string::npos,
                      "the address lies inside the library");
    }
    checks.expect(pxal::logLines().empty(), "no OS-layer log line");
    const auto& factories = host::registeredFactories();
    checks.expect(factories.size() == 1 && factories[0].name == "zelka_video_filters_vistrel" && factories[0].factory,
                  "one factory under the extension name");
    checks.expect(host::providerDeclarations().empty(), "nothing declared before the host calls the factory");
    (void)library;
    checks.finish();
}

void failedGroupRegistrationIsLoggedAndLoadingGoesOn() {
    Checks checks;
    // Registration happens during the load, so the result -1 and error 13 have to be in place
    // first. The 13 comes back in the expected text as "err 13".
    pxal::primeRegisterResult(-1, 13);
    loadExtension(checks);
    checks.expect(
        pxal::logLines() == std::vector<std::string>{"4 so lib zelka_vistrel_extension register failed, err 13."},
        "the exact failure line at level 4");
    checks.expect(host::registeredFactories().size() == 1, "the factory is still registered");
    checks.finish();
}

// No registry is set here, and the process is fresh, so the factory can only declare the provider
// by name and info.
void factoryWithoutRegistryDeclaresTheProviderOnce() {
    Checks checks;
    loadExtension(checks);
    host::registeredFactories().at(0).factory();
    const auto& declared = host::providerDeclarations();
    checks.expect(declared.size() == 1, "one declaration");
    if (declared.size() == 1) {
        checks.expect(declared[0].name == "zelka_video_filters_vistrel", "declared name");
        checks.expect(declared[0].info[0] == 1 && declared[0].info[1] == 0 && declared[0].info[2] == 0, "info 1 0 0");
    }
    checks.finish();
}

void checkProvider(Checks& checks, RecordingRegistry& registry) {
    checks.expect(registry.names == std::vector<std::string>{"zelka_video_filters_vistrel"}, "one provider registered");
    // Both vectors grow together, so a count other than one has already failed the names check.
    // Finishing now exits with 1 and avoids indexing an empty vector.
    if (registry.providers.size() != 1) checks.finish();
    IHostFilterProvider* provider = registry.providers[0].get();
    checks.expect(provider->HasOneRef(), "the registry holds the only reference");

    HostExtensionRecord records[3] = {};
    int32_t count = 0;
    provider->listExtensions(records, &count);
    checks.expect(count == 3, "three records");
    const std::pair<int32_t, std::string> expected[] = {{1, "vistrel"}, {2, "sharpen"}, {2, "sdr_hdr_convertor"}};
    for (int i = 0; i < 3; ++i)
        checks.expect(records[i].type == expected[i].first && records[i].name && expected[i].second == records[i].name,
                      "record " + std::to_string(i));

    // The last name is absent from the listing and must still give a filter: creation does not
    // check the name against the table.
    for (const char* name : {"vistrel", "sharpen", "not in the table"}) {
        auto filter = host::HostRef<IHostVideoFilter>::adopt(provider->createVideoFilter(name));
        checks.expect(filter && filter->HasOneRef(), std::string("a new filter with one reference: ") + name);
    }
    checks.expect(provider->createAudioFilter("x") == nullptr && provider->createOtherFilter("x") == nullptr,
                  "the other factories give nothing");
    provider->onAttach();
    provider->onDetach();

    // release() gives up the handle without dropping its reference, so the count is still 1 and
    // two AddRef calls raise it to 3. Release answers true while references remain, giving true,
    // true, false. The object is gone after the third call, and the emptied handle will not
    // release it again.
    IHostFilterProvider* own = registry.providers[0].release();
    own->AddRef();
    own->AddRef();
    const bool r1 = own->Release(), r2 = own->Release(), r3 = own->Release();
    checks.expect(r1 && r2 && !r3, "the third Release destroys the provider");
}

void providerListsItsFiltersInTableOrder() {
    Checks checks;
    // The local handle keeps the registry alive for the whole scenario; since finish() leaves
    // through _exit, its destructor does not run.
    auto registry = host::HostRef<RecordingRegistry>::retain(new RecordingRegistry);
    host::setExtensionRegistry(registry.get());
    loadExtension(checks);
    host::registeredFactories().at(0).factory();
    checks.expect(host::providerDeclarations().size() == 1, "declared once");
    checkProvider(checks, *registry.get());
    checks.finish();
}

void aFactoryCalledWhileLoadingFindsItsTablesReady() {
    Checks checks;
    auto registry = host::HostRef<RecordingRegistry>::retain(new RecordingRegistry);
    host::setExtensionRegistry(registry.get());
    // Makes the factory run from within dlopen, while the library is still initialising. The names
    // and the filter table must therefore be set up before the registration. The scenario does not
    // call the factory itself, as a second provider would break the count in checkProvider.
    host::setCallFactoryAtRegistration(true);
    loadExtension(checks);
    checkProvider(checks, *registry.get());
    checks.finish();
}

class LoadRegistration : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LoadRegistration, LoadRegistersTheGroupAndThenTheFactory) {
    // Exit status 0 is the whole verdict, since the empty pattern matches whatever the child wrote
    // to stderr.
    EXPECT_EXIT(loadRegistersTheGroupAndThenTheFactory(), ::testing::ExitedWithCode(0), "");
}
TEST_F(LoadRegistration, FailedGroupRegistrationIsLoggedAndLoadingGoesOn) {
    EXPECT_EXIT(failedGroupRegistrationIsLoggedAndLoadingGoesOn(), ::testing::ExitedWithCode(0), "");
}
TEST_F(LoadRegistration, FactoryWithoutRegistryDeclaresTheProviderOnce) {
    EXPECT_EXIT(factoryWithoutRegistryDeclaresTheProviderOnce(), ::testing::ExitedWithCode(0), "");
}
TEST_F(LoadRegistration, ProviderListsItsFiltersInTableOrder) {
    EXPECT_EXIT(providerListsItsFiltersInTableOrder(), ::testing::ExitedWithCode(0), "");
}
TEST_F(LoadRegistration, AFactoryCalledWhileLoadingFindsItsTablesReady) {
    EXPECT_EXIT(aFactoryCalledWhileLoadingFindsItsTablesReady(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
