// Addresses that lead to no store. Each text says what is wrong and what to do, and none has the
// password.

#include <gmock/gmock.h>
#include <libpq-fe.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "tests/support/files.h"
#include "tests/support/own_server.h"
#include "tests/support/run_program.h"
#include "tests/support/started_proxy.h"
#include "tests/support/store_kind.h"
#include "tests/workbench/support.h"
#include "workbench/address.h"

using namespace mervane;
using namespace mervane::test;
using keld_test::Directory;
using keld_test::Ended;
using keld_test::OwnServer;

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using Clock = std::chrono::steady_clock;

const char* const kSecret = "open-sesame";

// MERVANE_WAIT_MS as long as this lives.
class Waits {
public:
    explicit Waits(const char* milliseconds) { ::setenv("MERVANE_WAIT_MS", milliseconds, 1); }
    ~Waits() { ::unsetenv("MERVANE_WAIT_MS"); }
};

// What is said of a store that can't be opened or made there.
std::string refusalOf(const std::function<void()>& what) {
    std::string text;
    EXPECT_EQ(statusOf(what, &text), kStoreFailure);
    EXPECT_THAT(text, Not(HasSubstr(kSecret)));
    EXPECT_THAT(text, Not(HasSubstr("\n")));
    EXPECT_THAT(text, Not(HasSubstr("\t")));
    return text;
}

std::string opening(const std::string& address) {
    return refusalOf([&] { bench().openStore(address); });
}

std::string making(const std::string& address) {
    return refusalOf([&] { bench().createStore(address); });
}

// Returns: the first value, or the failure.
std::string asked(const std::string& address, const std::string& sql) {
    PGconn* connection = PQconnectdb(address.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    const bool done =
        PQresultStatus(result) == PGRES_TUPLES_OK || PQresultStatus(result) == PGRES_COMMAND_OK;
    const std::string value = !done                   ? PQerrorMessage(connection)
                              : PQntuples(result) > 0 ? PQgetvalue(result, 0, 0)
                                                      : "";
    PQclear(result);
    PQfinish(connection);
    return value;
}

std::string schemaOf(const std::string& address) {
    return address.substr(address.find("schema=") + 7);
}

// A server that accepts connections and says nothing.
class SilentServer {
public:
    SilentServer() : listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (directory_.string() + "/.s.PGSQL.5432").c_str());
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0)
            throw std::runtime_error("no server");
    }
    ~SilentServer() { ::close(listener_); }
    std::string address() const { return "postgresql:///plant?host=" + directory_.string(); }

private:
    Directory directory_;
    int listener_;
};

}  // namespace

// ---- the address itself ----

TEST(RefusedAddress, OneThatLibpqDoesntTakeIsRefusedWithTheFormThatItShouldHave) {
    for (const char* address :
         {"postgresql://u:open-sesame@/plant?colour=red", "postgresql://u:open-sesame@[::1/plant",
          "postgresql://u:open-sesame@h/plant?schema=keld&sslmode",
          "postgresql://u:open-sesame@h/plant%zz"})
        EXPECT_THAT(opening(address),
                    AllOf(HasSubstr("isn't one"), HasSubstr("postgresql://USER@HOST")))
            << address;
}

TEST(RefusedAddress, APasswordThatEndsTooEarlyIsRefusedAndNoPartOfItShown) {
    for (const char* address :
         {"postgresql://u:zz/open-sesame@h/plant", "postgresql://u:zz?open-sesame@h/plant",
          "postgresql://u:zz@open-sesame@h/plant", "postgresql://u:12/open-sesame@h/plant",
          "postgresql://u:12?open-sesame@h/plant", "postgresql://u:12?zz@open-sesame@h/p?user=x"})
        EXPECT_THAT(opening(address), AllOf(HasSubstr("%40"), Not(HasSubstr("zz")))) << address;
}

TEST(RefusedAddress, ASchemaHasLettersDigitsAndUnderscores) {
    const std::string address = keld_test::serverAddress() + "&schema=";
    for (const std::string schema :
         {"", "a-b", "a b", "a\"b", "a;b", "a.b", "%6beld", "k\xc3\xb6ln", "a'b", "$user"}) {
        EXPECT_THAT(opening(address + schema), HasSubstr("letters, digits and underscores"));
        EXPECT_THAT(making(address + schema), HasSubstr("\"" + schema + "\""));
    }
    EXPECT_THAT(opening(address + std::string(64, 'a')), HasSubstr("more than 63"));
}

TEST(RefusedAddress, WithoutItsSecretsItIsWhatItWas) {
    EXPECT_EQ(withoutPassword("postgresql://u:s@h:5432/d?schema=x"),
              "postgresql://u@h:5432/d?schema=x");
    EXPECT_EQ(withoutPassword("postgresql://h:5432/d?user=a@b"), "postgresql://h:5432/d?user=a@b");
    EXPECT_EQ(withoutPassword("postgresql://u@[::1]:5432/d"), "postgresql://u@[::1]:5432/d");
    EXPECT_EQ(withoutPassword("postgresql://h,i:1/d?password=s&user=u"),
              "postgresql://h,i:1/d?user=u");
    EXPECT_EQ(withoutPassword("postgresql://h/d?user=u&sslpassword=s"), "postgresql://h/d?user=u");
    EXPECT_EQ(withoutPassword("postgresql://h/d?%70assword=s"), "postgresql://h/d");
    EXPECT_EQ(withoutPassword("postgresql://u:s/s@h/d"), "postgresql://u@h/d");
    EXPECT_EQ(withoutPassword("postgresql://u:s?s@h/d?schema=x"), "postgresql://u@h/d?schema=x");
    EXPECT_EQ(withoutPassword("plant.db"), "plant.db");
}

// ---- a server that can't be reached ----

TEST(RefusedAddress, AServerThatIsntThereIsToldWithThePlaceWhereItWasLookedFor) {
    const Waits waits("5000");
    const auto begin = Clock::now();
    EXPECT_THAT(opening("postgresql://u:open-sesame@127.0.0.1:1/plant"),
                AllOf(HasSubstr("postgresql://u@127.0.0.1:1/plant"), HasSubstr("port 1"),
                      HasSubstr("refused. Compare host and port")));
    EXPECT_THAT(opening("postgresql://u:open-sesame@/plant?host=/nowhere"),
                AllOf(HasSubstr("/nowhere"), HasSubstr("No such file or directory. Compare")));
    EXPECT_THAT(making("postgresql:///plant?host=/nowhere&password=open-sesame"),
                HasSubstr("No such file or directory. Compare"));
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5));
}

TEST(RefusedAddress, AServerThatSaysNothingIsWaitedForNoLongerThanTheLimit) {
    const SilentServer server;
    const Waits waits("2000");
    const auto begin = Clock::now();
    EXPECT_THAT(opening(server.address()), AllOf(HasSubstr("timeout"), HasSubstr("Compare host")));
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(8));
}

// ---- a server that refuses ----

// A server that asks users for their password, but not its administrator.
class RefusingServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new OwnServer;
        const std::string address = server_->address();
        bench().createStore(address);
        asked(address, "CREATE ROLE workshop LOGIN PASSWORD 'open-sesame'");
        asked(address, "CREATE ROLE visitor LOGIN PASSWORD 'open-sesame'");
        asked(address,
              "GRANT ALL ON DATABASE keld TO workshop; GRANT ALL ON SCHEMA keld TO workshop;"
              "GRANT ALL ON ALL TABLES IN SCHEMA keld TO workshop;"
              "GRANT ALL ON ALL SEQUENCES IN SCHEMA keld TO workshop");
        std::ofstream(keld_test::socketDirectory(address) + "/data/pg_hba.conf")
            << "local all keld trust\nlocal all refused reject\nlocal all all scram-sha-256\n";
        asked(address, "SELECT pg_reload_conf()");
        for (int i = 0; i < 500 && asked(as("visitor:wrong"), "SELECT 1") == "1"; ++i)
            ::usleep(10000);
    }
    static void TearDownTestSuite() { delete server_; }

    // The address of a store of this user, with or without a password.
    static std::string as(const std::string& user, const std::string& database = "keld") {
        return "postgresql://" + user + "@/" + database +
               "?host=" + keld_test::socketDirectory(server_->address());
    }
    static const std::string& address() { return server_->address(); }
    static OwnServer* server_;
};
OwnServer* RefusingServer::server_ = nullptr;

TEST_F(RefusingServer, TellsOfAWrongAndOfAMissingPassword) {
    EXPECT_THAT(opening(as("visitor:open-sesame2")),
                AllOf(HasSubstr("password authentication failed for user \"visitor\""),
                      HasSubstr("PGPASSWORD"), HasSubstr("postgresql://visitor@/keld")));
    EXPECT_THAT(opening(as("visitor")), AllOf(HasSubstr("no password"), HasSubstr("PGPASSWORD")));
    EXPECT_THAT(opening(as("refused")),
                AllOf(HasSubstr("pg_hba.conf"), HasSubstr("let this user")));
}

TEST_F(RefusingServer, TellsOfADatabaseOrUserThatIsntThere) {
    EXPECT_THAT(opening(as("workshop:open-sesame", "nothing")),
                AllOf(HasSubstr("\"nothing\" does not exist"), HasSubstr("createdb")));
    EXPECT_THAT(making(as("workshop:open-sesame", "nothing")), HasSubstr("createdb"));
    EXPECT_THAT(opening("postgresql://keld2@/keld?host=" +
                        keld_test::socketDirectory(keld_test::serverAddress())),
                AllOf(HasSubstr("\"keld2\" does not exist"), HasSubstr("createuser")));
}

TEST_F(RefusingServer, TellsOfRightsThatAUserLacks) {
    // Without the schema it can't even see that there is a store.
    EXPECT_THAT(opening(as("visitor:open-sesame")),
                HasSubstr("no store at postgresql://visitor@/"));
    asked(address(), "GRANT USAGE ON SCHEMA keld TO visitor");
    EXPECT_THAT(opening(as("visitor:open-sesame")),
                AllOf(HasSubstr("no right to do that"), HasSubstr("table meta")));
    EXPECT_THAT(making(as("visitor:open-sesame") + "&schema=own"),
                AllOf(HasSubstr("no right to do that"), HasSubstr("database keld")));
    asked(address(), "REVOKE CONNECT ON DATABASE keld FROM public");
    EXPECT_THAT(opening(as("visitor:open-sesame")),
                AllOf(HasSubstr("permission denied for database"), HasSubstr("Ask whoever runs")));
    asked(address(), "GRANT CONNECT ON DATABASE keld TO public");
    asked(address(), "REVOKE USAGE ON SCHEMA keld FROM visitor");
}

TEST_F(RefusingServer, LetsAUserInWithThePasswordFromWhereLibpqTakesIt) {
    ::setenv("PGPASSWORD", kSecret, 1);
    const auto store = bench().openStore(as("workshop"));
    bench().openSession(store, {});
    ::unsetenv("PGPASSWORD");
    EXPECT_EQ(statusOf([] { bench().createItem("by password", "", "", "A", nullptr); }), 0);
    bench().closeStore(store);
}

TEST_F(RefusingServer, HasNoPasswordOnTheStackOfErrorsWhenItEndsAConnection) {
    const auto store = bench().openStore(as("workshop:open-sesame"));
    bench().openSession(store, {});
    const tag_t item = bench().createItem("ended", "", "", "A", nullptr);
    asked(address(),
          "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
          "WHERE usename = 'workshop'");
    EXPECT_EQ(OBJ_refresh(item, true), kStoreFailure);
    const auto stack = bench().errorStack();
    ASSERT_FALSE(stack.empty());
    EXPECT_THAT(stack.back().text, AllOf(HasSubstr("postgresql://workshop@/keld"),
                                         HasSubstr("connection"), Not(HasSubstr(kSecret))));
    ERR_clear_errors();
    bench().closeStore(store);
}

// All that keld writes beside what it says.
std::string filesIn(const Directory& directory) {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.path()))
        if (entry.is_regular_file())
            all += keld_test::readText(entry.path());
    return all;
}

Ended keld(const Directory& directory, const std::vector<std::string>& arguments,
           const std::map<std::string, std::string>& environment = {}) {
    return keld_test::runProgram(
        KELD, arguments,
        {directory.path(), {"KELD_CFG_PATH", "KELD_LOG_FILE", "MERVANE_STORE"}, environment});
}

TEST_F(RefusingServer, HearsThePasswordAndNobodyElseDoes) {
    const Directory directory;
    const std::string store = as("workshop:open-sesame");
    const std::map<std::string, std::string> around{
        {"MERVANE_STORE", store}, {"KELD_LOG_LEVEL", "4"}, {"MERVANE_JOURNAL", "journal"}};
    std::string said;
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"new", "item", "1", "--name", "Shaft"},
                                               {"set", "1/A", "object_name=Axle"},
                                               {"doctor"},
                                               {"doctor", "--json"},
                                               {"env"},
                                               {"backup", "copy.db"},
                                               {"status", "set", "1/A", "Frozen"},
                                               {"runs", "show", "1"},
                                               {"check"},
                                               {"init", "--store", store},
                                               {"export", "world.json"}}) {
        const Ended ended = keld(directory, arguments, around);
        said += ended.out + ended.err;
    }
    EXPECT_THAT(said, AllOf(HasSubstr("postgresql://workshop@/keld"), HasSubstr("run 2"))) << said;
    const std::string files = filesIn(directory);
    EXPECT_THAT(files, HasSubstr("OBJ_save"));
    EXPECT_EQ(said.find(kSecret), std::string::npos) << said;
    EXPECT_EQ(files.find(kSecret), std::string::npos);
    // Rows as text have bytes as hexadecimal digits.
    for (const char* table : {"run", "run_entry", "session", "meta"})
        EXPECT_EQ(asked(address(), "SELECT count(*) FROM keld." + std::string(table) +
                                       " r WHERE r::text LIKE '%sesame%' OR r::text LIKE "
                                       "'%' || encode('sesame', 'hex') || '%'"),
                  "0")
            << table;
}

TEST_F(RefusingServer, IsToldByTheCommandLine) {
    const Directory directory;
    Ended ended = keld(directory, {"tree", "1", "--store", as("visitor:open-sesame2")});
    EXPECT_EQ(ended.exit_code, 1);
    EXPECT_THAT(ended.err, AllOf(HasSubstr("keld: The store postgresql://visitor@/keld"),
                                 HasSubstr("PGPASSWORD"), Not(HasSubstr(kSecret))));
    ended = keld(directory, {"tree", "1"},
                 {{"MERVANE_STORE", "postgresql://u:open-sesame@127.0.0.1:1/plant"}});
    EXPECT_EQ(ended.exit_code, 1);
    EXPECT_THAT(ended.err, AllOf(HasSubstr("Compare host and port"), Not(HasSubstr(kSecret))));
    ended = keld(directory, {"init", "--store", as("workshop:open-sesame", "nothing")});
    EXPECT_EQ(ended.exit_code, 1);
    EXPECT_THAT(ended.err, AllOf(HasSubstr("createdb"), Not(HasSubstr(kSecret))));
    EXPECT_EQ(filesIn(directory).find(kSecret), std::string::npos);
}

// ---- a schema that isn't a store of this program ----

class OtherSchema : public ::testing::Test {
protected:
    const std::string address_ = keld_test::freshServerStore();
    const std::string schema_ = schemaOf(address_);
    void run(const std::string& sql) const {
        const std::string failure =
            asked(keld_test::serverAddress(),
                  "SET client_min_messages = error; SET search_path = " + schema_ + "; " + sql);
        ASSERT_EQ(failure, "");
    }
};

TEST_F(OtherSchema, ThatIsntThereIsNoStore) {
    EXPECT_THAT(opening(address_), AllOf(HasSubstr("There is no store"),
                                         HasSubstr("\"" + schema_ + "\" isn't there")));
}

TEST_F(OtherSchema, WithTablesOfAnotherProgramIsNoStore) {
    const char* const tables[] = {
        "CREATE TABLE meta(a int); CREATE TABLE object(b int)",
        "CREATE TABLE meta(name int, value int); CREATE TABLE object(b int)",
        "CREATE TABLE meta(name text, value text); CREATE TABLE object(b int)",
        "CREATE TABLE meta(name text, value text); CREATE TABLE object(b int); "
        "INSERT INTO meta VALUES('format', 'ledger'), ('schema_version', '1')",
        "CREATE TABLE object(b int)",
    };
    for (const char* sql : tables) {
        run("CREATE SCHEMA " + schema_);
        run(sql);
        EXPECT_THAT(opening(address_), HasSubstr("other tables than a store")) << sql;
        EXPECT_THAT(making(address_),
                    AllOf(HasSubstr("There is something"), HasSubstr("has tables")))
            << sql;
        EXPECT_EQ(asked(keld_test::serverAddress(), "SELECT count(*) FROM " + schema_ + ".object"),
                  "0")
            << "the tables of the other program are gone: " << sql;
        run("DROP SCHEMA " + schema_ + " CASCADE");
    }
}

TEST_F(OtherSchema, OfANewerVersionIsRefused) {
    bench().createStore(address_);
    run("UPDATE meta SET value = '3' WHERE name = 'schema_version'");
    EXPECT_THAT(opening(address_), AllOf(HasSubstr("schema version 3"), HasSubstr("knows up to 2"),
                                         HasSubstr("use the newer program")));
    const Directory directory;
    const Ended ended = keld(directory, {"check", "--store", address_});
    EXPECT_EQ(ended.exit_code, 1);
    EXPECT_THAT(ended.err, HasSubstr("use the newer program"));
    EXPECT_THAT(making(address_), HasSubstr("has tables"));
}

TEST_F(OtherSchema, WhoseMakingWasInterruptedIsToldAsSuch) {
    bench().createStore(address_);
    run("UPDATE meta SET value = 'mervane making' WHERE name = 'format'; "
        "DELETE FROM meta WHERE name = 'schema_version'");
    EXPECT_THAT(opening(address_), AllOf(HasSubstr("was interrupted"),
                                         HasSubstr("drop the schema \"" + schema_ + "\"")));
}
