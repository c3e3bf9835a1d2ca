#include <ombrelin_testing/scripted_peer.hpp>
#include <ombrelin_testing/temp_dir.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

namespace ombrelin::testing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A client that never connects, or connects and never begins the TLS handshake, ends the script
// after the read timeout: join() does not wait for ever.
TEST(ScriptedPeer, GivesUpOnAClientThatNeverComesOrNeverStartsTls) {
    PeerOptions quick;
    quick.read_timeout = 200ms;
    ScriptedPeer absent([](PeerConnection&) {}, quick);
    absent.join();
    EXPECT_EQ(absent.failure(), "no client came");

    TempDir dir;
    TestCa ca(dir.path());
    quick.certificate = ca.issue();
    ScriptedPeer upgrading([](PeerConnection& c) { c.start_tls(); }, quick);
    asio::io_context io;
    asio::ip::tcp::socket silent(io);
    silent.connect({asio::ip::make_address("127.0.0.1"), upgrading.port()});
    upgrading.join();
    EXPECT_EQ(upgrading.failure(), "client silent");
}

}  // namespace
}  // namespace ombrelin::testing
