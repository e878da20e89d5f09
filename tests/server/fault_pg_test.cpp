// qlmr-server on PostgreSQL, killed with SIGKILL in the middle of writes and started again
// on the same database (the qlmr_postgres fixture's server, a schema of the test's own).
#include "fault_support.h"
#include "pg_support.h"

using namespace fault;

TEST(ServerFaultsPostgres, KillDuringWritesThenRestartKeepsEveryAcknowledgedWrite) {
    const std::string url = TestSchemas::instance().fresh();
    ASSERT_FALSE(url.empty());
    TempDir dir;
    ServerProcess server(dir.path(), {"threads = 8", "database_url = " + url});
    killDuringWritesThenRestart(server, "kill9_postgres");
}
