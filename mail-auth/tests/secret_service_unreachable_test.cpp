/*
 * Points the session bus at a socket path that does not exist inside an empty temporary directory.
 * It then checks that store, load and delete each fail with the same credential-store error saying
 * secure storage couldn't be accessed. Finally, it checks that no file appeared in that directory.
 */
#include "mail_auth/secret_store.hpp"

#include <ombrelin_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace ombrelin::auth {
namespace {

TEST(SecretServiceUnreachableTest, WithoutASessionBusEveryOperationSaysSoAndNothingIsWritten) {
    const testing::TempDir dir("ombrelin-no-bus");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    SecretStore store(make_secret_service_backend());
    const core::AccountId account = core::new_id();

    const auto stored = store.store_secret(account, Secret::password("pw"));
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, AuthErrorKind::CredentialStore);
    EXPECT_EQ(stored.error().detail.rfind("Couldn't access platform secure storage: ", 0), 0u) << stored.error().detail;
    EXPECT_EQ(store.load_secret(account).error(), stored.error());
    EXPECT_EQ(store.delete_secret(account).error(), stored.error());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace ombrelin::auth
