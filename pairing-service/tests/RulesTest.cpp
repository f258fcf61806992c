// The pieces without sockets: codes, rate limits, client addresses, configuration, redaction.
#include "ClientAddress.h"
#include "LogRedaction.h"
#include "PairingCode.h"
#include "RateLimiter.h"
#include "ServiceConfig.h"

#include <QSet>
#include <QTemporaryFile>
#include <gtest/gtest.h>

using namespace pairing;

TEST(Rules, CodesUseEveryLetterOfTheAlphabetAndNoLookAlike) {
    QSet<QChar> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString code = PairingCode::generate();
        ASSERT_TRUE(PairingCode::isWellFormed(code)) << code.toStdString();
        for (const QChar c : code)
            seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 31) << "all of 2-9 and A-Z but I, L and O";
    for (const char c : {'0', 'O', '1', 'I', 'L'})
        EXPECT_FALSE(seen.contains(QLatin1Char(c))) << c;
    EXPECT_EQ(PairingCode::normalize(" \tab cd \n"), "AB CD");
    EXPECT_FALSE(PairingCode::isWellFormed("ABCD234"));
    EXPECT_FALSE(PairingCode::isWellFormed("ABCD2340"));
    EXPECT_FALSE(PairingCode::isWellFormed("abcd2345"));
}

TEST(Rules, RateLimiterRefillsAtItsRateAndForgetsTheLongestUnusedKeysWhenFull) {
    RateLimiter limiter({2, 6}, 3); // one token every 10 seconds, three keys at most
    EXPECT_EQ(limiter.take("a", 0), 0);
    EXPECT_EQ(limiter.take("a", 0), 0);
    EXPECT_EQ(limiter.take("a", 0), 10);
    EXPECT_EQ(limiter.take("a", 4000), 6);
    EXPECT_EQ(limiter.take("a", 10000), 0);
    EXPECT_EQ(limiter.take("a", 5000), 10) << "a clock stepping back refills nothing";
    EXPECT_EQ(limiter.take("b", 5000), 0) << "keys are independent";
    EXPECT_EQ(limiter.take("c", 5000), 0);
    EXPECT_EQ(limiter.take("a", 5000), 10); // now the most recently used
    // Full: a newcomer is not locked out; "b", unused the longest, is forgotten instead.
    EXPECT_EQ(limiter.take("d", 5000), 0);
    EXPECT_EQ(limiter.trackedKeys(), 3);
    EXPECT_EQ(limiter.take("a", 5000), 10) << "a key in use stays limited";
    limiter.prune(100000);
    EXPECT_EQ(limiter.trackedKeys(), 0);
    EXPECT_EQ(RateLimiter({1, 0}).take("a", 0), 0) << "rate 0 means no limit";
}

TEST(Rules, ClientAddressBelievesForwardedForOnlyFromTrustedProxies) {
    const ClientAddress::Subnets proxies = {QHostAddress::parseSubnet("127.0.0.0/8"),
                                            QHostAddress::parseSubnet("10.0.0.0/8")};
    const auto resolve = [&](const char *peer, const char *header) {
        return ClientAddress::resolve(QHostAddress(QString::fromLatin1(peer)), header, proxies)
            .toString();
    };
    EXPECT_EQ(resolve("203.0.113.9", "198.51.100.1"), "203.0.113.9") << "untrusted peer";
    EXPECT_EQ(resolve("127.0.0.1", ""), "127.0.0.1");
    EXPECT_EQ(resolve("127.0.0.1", "198.51.100.1"), "198.51.100.1");
    EXPECT_EQ(resolve("127.0.0.1", "6.6.6.6, 198.51.100.1, 10.1.2.3"), "198.51.100.1")
        << "the client-chosen left part is ignored";
    EXPECT_EQ(resolve("::ffff:127.0.0.1", "198.51.100.1"), "198.51.100.1");
    EXPECT_EQ(resolve("127.0.0.1", "not an address"), "127.0.0.1");
    EXPECT_EQ(ClientAddress::limitKey(QHostAddress("2001:db8:1:2:aaaa::1")),
              ClientAddress::limitKey(QHostAddress("2001:db8:1:2:bbbb::2")));
    EXPECT_NE(ClientAddress::limitKey(QHostAddress("2001:db8:1:2::1")),
              ClientAddress::limitKey(QHostAddress("2001:db8:1:3::1")));
}

TEST(Rules, ConfigurationReadsFilesAndUrlsAndRefusesMistakesWithoutRepeatingSecrets) {
    QStringList errors;
    EXPECT_FALSE(Config::build({{"KORVELLA_PAIRING_BOT_TOKEN", "12345:secret part with spaces"},
                                {"KORVELLA_PAIRING_PORTT", "1"},
                                {"KORVELLA_PAIRING_UPDATES", "webhook"},
                                {"KORVELLA_PAIRING_TELEGRAM_API", "http://api.example.org"},
                                {"KORVELLA_PAIRING_DATABASE", "mysql://x/y"}},
                               &errors));
    const std::string all = errors.join('\n').toStdString();
    EXPECT_EQ(errors.size(), 5) << all;
    EXPECT_EQ(all.find("secret part"), std::string::npos) << all;
    for (const char *word : {"PORTT", "WEBHOOK_SECRET", "TELEGRAM_API", "DATABASE", "BOT_TOKEN"})
        EXPECT_NE(all.find(word), std::string::npos) << word;
    EXPECT_FALSE(Config::build({}, &errors)) << "no token and no way to take updates";

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("# comment\n\nKORVELLA_PAIRING_PORT=9000\n"
               "KORVELLA_PAIRING_DATABASE=\"postgresql://pair:p%40ss@db.internal:5433/korvella\"\n"
               "KORVELLA_PAIRING_UPDATES = 'off'\n");
    file.close();
    QString error;
    const auto values = Config::fromFile(file.fileName(), &error);
    ASSERT_TRUE(values) << error.toStdString();
    const auto config = Config::build(*values, &errors);
    ASSERT_TRUE(config);
    const DatabaseSettings &db = config->database;
    EXPECT_EQ(QStringList({QString::number(config->port), db.driver, db.host,
                           QString::number(db.port), db.user, db.password, db.databaseName}),
              QStringList({"9000", "QPSQL", "db.internal", "5433", "pair", "p@ss", "korvella"}));
    EXPECT_FALSE(db.describe().contains("p@ss"));
    const auto socket = Config::build(
        {{"KORVELLA_PAIRING_UPDATES", "off"},
         {"KORVELLA_PAIRING_DATABASE", "postgresql:///korvella?host=/run/postgresql&user=me"}},
        &errors);
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->database.host + ' ' + socket->database.user, "/run/postgresql me");
}

TEST(Rules, RedactionCatchesSecretsPlainAndInsideUrls) {
    const QString token = "123456:AAbb-cc_DD";
    EXPECT_EQ(LogRedaction::redact("GET /bot123456:AAbb-cc_DD/getUpdates failed", {token}),
              "GET /bot<redacted>/getUpdates failed");
    EXPECT_EQ(LogRedaction::redact("url /bot123456%3AAAbb-cc_DD/x", {token}),
              "url /bot<redacted>/x");
}
