// run-slabs.sh: one cell as N slab runs merged into subres, with GNU
// parallel on this machine and through an sshloginfile, and on Slurm as a
// job array and a merge job that waits for it. Slurm is played by a
// stand-in sbatch that runs each job at once (every task of an array) and
// holds back a job whose afterok dependency failed: the test covers the
// script's submissions (array, dependency, folders, environment, logs) and
// the jobs' commands, not a real scheduler.
#include "tool_fixture.h"

using namespace tooltest;

namespace {

const char *const LAYOUT = "box 0 0 0 40 2\nbox 1 3 5 6 8\nbox 2 13 5 16 8\nbox 3 23 5 26 8\nbox 4 33 5 36 8\n";
const std::vector<std::string> OPTIONS = {"--", "-S", "sub3d.be_window=6", "-S", "sub3d.max_be_area=2"};

// Records every call in sbatch.log; a job of an array runs once per task
// with SLURM_ARRAY_TASK_ID set; a job's status (0 when every task
// succeeded) goes to job-<id>.status, and a job that depends on a failed
// one does not run. Answers with the job id, as --parsable does.
const char *const SBATCH = R"SH(#!/usr/bin/env bash
here=$(cd "$(dirname "$0")" && pwd)
id=$((100 + $(cat "$here/sbatch.log" 2>/dev/null | wc -l)))
echo "$*" >>"$here/sbatch.log"
array=1-1 wrap= chdir=. dependency= output=/dev/null
for a in "$@"; do
  case $a in
    --array=*) array=${a#*=} ;; --wrap=*) wrap=${a#*=} ;; --chdir=*) chdir=${a#*=} ;;
    --dependency=afterok:*) dependency=${a#*:} ;; --output=*) output=${a#*=} ;;
  esac
done
status=0
if [ -n "$dependency" ] && [ "$(cat "$here/job-$dependency.status")" != 0 ]; then
  status=held
else
  for task in $(seq "${array%-*}" "${array#*-}"); do
    (cd "$chdir" && SLURM_ARRAY_TASK_ID=$task bash -c "$wrap" >>"$output" 2>&1) || status=1
  done
fi
echo "$status" >"$here/job-$id.status"
echo "$id;cluster"
)SH";

class RunSlabsTest : public ToolTest {
protected:
    const std::string script = std::string(SOURCE_DIR) + "/scripts/run-slabs.sh";
    std::vector<std::string> env = {"WENDLOK=" + std::string(WENDLOK_BIN), "SUBRESMERGE=" + std::string(SUBRESMERGE_BIN)};

    std::string subres() const { return readFile(dir + "/p/layout/cell/subres"); }

    RunResult slabs(std::vector<std::string> args, const std::vector<std::string> &options = OPTIONS)
    {
        args.insert(args.begin(), script);
        args.push_back("cell");
        args.insert(args.end(), options.begin(), options.end());
        return run(args, "p", env);
    }

    // The single run's subres, after which the cell has none.
    std::string single()
    {
        std::vector<std::string> args = {WENDLOK_BIN};
        args.insert(args.end(), OPTIONS.begin() + 1, OPTIONS.end());
        args.push_back("cell");
        RunResult r = run(args, "p");
        EXPECT_EQ(r.status, 0) << r.err;
        std::string text = subres();
        fs::remove(dir + "/p/layout/cell/subres");
        return text;
    }
};

TEST_F(RunSlabsTest, GnuParallelHereAndThroughAnSshloginfile)
{
    makeCell("cell", LAYOUT);
    const std::string whole = single();
    ASSERT_NE(whole.find("nc "), std::string::npos);
    std::ofstream(dir + "/hosts") << ":\n";  // this machine, in sshloginfile terms
    const std::vector<std::vector<std::string>> ways = {{"-n", "3", "-j", "2"}, {"-n", "2", "-H", dir + "/hosts"}};
    for (const std::vector<std::string> &way : ways) {
        SCOPED_TRACE(way[2]);
        fs::remove(dir + "/p/layout/cell/subres");
        RunResult r = slabs(way);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for (int i = 1; i <= std::stoi(way[1]); i++)
            EXPECT_NE(r.out.find("ok      slab " + std::to_string(i) + " of " + way[1]), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("cell cell: subres merged from " + way[1] + " slabs\n"), std::string::npos);
        EXPECT_EQ(subres(), whole);
        EXPECT_EQ(readFile(dir + "/p/wendlok-logs/cell/slab-1.status"), "0\n");
    }

    // Slabs that fail are named, and nothing is merged.
    fs::remove(dir + "/p/layout/cell/subres");
    RunResult failed = slabs({"-n", "2", "-l", "logs"}, {"--", "-S", "sub3d.max_be_area=-1"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find("FAILED  slab 2 of 2 (status 1, see " + fs::canonical(dir + "/p/logs").string() +
                              "/slab-2.log)\n"),
              std::string::npos)
        << failed.out;
    EXPECT_NE(failed.out.find("cell cell: 2 of 2 slabs failed or did not run (1 2); nothing merged\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/p/layout/cell/subres"));
}

TEST_F(RunSlabsTest, SlurmJobArrayAndAMergeJobThatWaitsForIt)
{
    makeCell("cell", LAYOUT);
    const std::string whole = single();
    fs::create_directory(dir + "/bin");
    std::ofstream(dir + "/bin/sbatch") << SBATCH;
    fs::permissions(dir + "/bin/sbatch", fs::perms::owner_all);
    env.push_back("PATH=" + dir + "/bin:" + getenv("PATH"));

    RunResult r = slabs({"-n", "3", "-s", "-b", "--partition=short --time=10"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "slurm: slabs job 100 (array 1-3), merge job 101 (after all slabs succeed)\n");
    const std::string calls = readFile(dir + "/bin/sbatch.log");
    EXPECT_NE(calls.find("--partition=short --time=10 --job-name=slabs-cell --array=1-3 --chdir=" +
                         fs::canonical(dir + "/p").string()),
              std::string::npos)
        << calls;
    EXPECT_NE(calls.find("--job-name=merge-cell --dependency=afterok:100 "), std::string::npos) << calls;
    EXPECT_EQ(subres(), whole);
    EXPECT_EQ(readFile(dir + "/bin/job-101.status"), "0\n");

    // A failed slab holds the merge back: no subres.
    fs::remove(dir + "/p/layout/cell/subres");
    RunResult failing = slabs({"-n", "2", "-s"}, {"--", "-S", "sub3d.max_be_area=-1"});
    EXPECT_EQ(failing.status, 0) << failing.err;
    EXPECT_EQ(readFile(dir + "/bin/job-103.status"), "held\n");
    EXPECT_FALSE(fs::exists(dir + "/p/layout/cell/subres"));
    EXPECT_EQ(readFile(dir + "/p/wendlok-logs/cell/slab-2.status"), "1\n");
}

}  // namespace
