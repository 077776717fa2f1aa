// A reader that takes its answer slowly: the system holds no more than a
// piece of the file unsent for it, so the loop never pushes piece after
// piece into its buffer while other visitors wait.
#include "tests/server/HttpServerFixture.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

using SlowReader = THttpServerTest;

TEST_F(SlowReader, HoldsAtMostAPieceOfTheFileUnsent)
{
    Site.WriteSparse("www/big.bin", 64LL * 1024 * 1024);
    std::vector<std::unique_ptr<THttpTestClient>> readers;
    for (int i = 0; i < 4; ++i) {
        readers.push_back(std::make_unique<THttpTestClient>(Port, 4096));
        readers.back()->Reading = false;
        readers.back()->Send("GET /big.bin HTTP/1.0\r\n\r\n");
    }
    PumpFor(1000); // every socket buffer takes what it will
    ASSERT_EQ(Server->SocketServer()->ClientCount(), 4);
    for (int i = 0; i < 4; ++i) {
        int unsent = -1;
        ASSERT_EQ(::ioctl(Server->SocketServer()->GetClient(i)->HSocket(), SIOCOUTQNSD, &unsent), 0);
        // The low-water mark is one piece; a write may pass it by one segment's worth.
        EXPECT_LE(unsent, FilePieceSize + 64 * 1024) << "bytes unsent for reader " << i;
        EXPECT_GT(unsent, 0);
    }
    for (auto& reader : readers)
        reader->Close();
}
