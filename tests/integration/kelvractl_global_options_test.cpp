// kelvractl's global options over every command of its table: --help, --lang and --json are
// taken before or after the command, bad values are usage errors (exit 2), and the same
// request in either order gives the same answer.
#include "support/test_support.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
struct CliRun {
  int exitCode = -1;
  QString out;
  QString err;
};

class KelvractlGlobalOptions : public ::testing::Test {
 protected:
  QTemporaryDir dir;

  CliRun run(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVRA_PREFS_FILE"), dir.filePath(QStringLiteral("prefs.ini")));
    env.insert(QStringLiteral("KELVRA_SECURE_STORE"), QStringLiteral("file"));
    env.insert(QStringLiteral("KELVRA_SECURE_DIR"), dir.path());
    env.insert(QStringLiteral("KELVRA_API_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(testsupport::builtProgram(QStringLiteral("cli/kelvractl")), args);
    EXPECT_TRUE(p.waitForStarted(10000));
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000)) << args.join(' ').toStdString();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }

  // The command names, as the tool's own help lists them.
  QStringList commands() {
    const CliRun help = run({QStringLiteral("--help")});
    QStringList names;
    static const QRegularExpression entry(QStringLiteral("^  ([a-z][a-z-]*)"),
                                          QRegularExpression::MultilineOption);
    const QString list =
        help.out.section(QStringLiteral("commands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    for (auto it = entry.globalMatch(list); it.hasNext();) names << it.next().captured(1);
    return names;
  }
};
}  // namespace

TEST_F(KelvractlGlobalOptions, HelpDocumentsTheExitStatus) {
  const CliRun help = run({QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* line : {"  0  done", "  1  failed", "  2  usage error"})
    EXPECT_TRUE(help.out.contains(QLatin1String(line))) << line;
  // Nothing asked at all is a usage error that still shows the help.
  const CliRun none = run({});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.out, help.out);
}

TEST_F(KelvractlGlobalOptions, EveryCommandTakesTheGlobalOptionsOnEitherSide) {
  const QStringList names = commands();
  ASSERT_GE(names.size(), 20) << "the help lists the command table";
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QString usage = QStringLiteral("usage: kelvractl %1").arg(name);
    const CliRun after = run({name, QStringLiteral("--help")});
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_TRUE(after.out.startsWith(usage)) << after.out.toStdString();
    // The same help with the globals before the command, and mixed.
    EXPECT_EQ(run({QStringLiteral("--lang"), QStringLiteral("ru"), QStringLiteral("--help"), name}).out,
              after.out);
    EXPECT_EQ(run({name, QStringLiteral("--lang=en"), QStringLiteral("-h")}).out, after.out);

    // A language we do not speak is a usage error wherever it stands.
    for (const QStringList& args : {QStringList{QStringLiteral("--lang"), QStringLiteral("de"), name},
                                    QStringList{name, QStringLiteral("--lang"), QStringLiteral("de")},
                                    QStringList{name, QStringLiteral("--lang")}}) {
      const CliRun bad = run(args);
      EXPECT_EQ(bad.exitCode, 2) << args.join(' ').toStdString();
      EXPECT_TRUE(bad.err.contains(QLatin1String("--lang"))) << bad.err.toStdString();
    }

    // --json: a command whose usage offers it takes it; one without structured output refuses
    // it on either side, before doing anything.
    if (after.out.section(QLatin1Char('\n'), 0, 0).contains(QLatin1String("--json"))) {
      EXPECT_TRUE(after.out.contains(QLatin1String("--json prints one JSON document")));
    }
    if (!after.out.contains(QLatin1String("--json")) &&
        !after.out.contains(QLatin1String("The output is JSON"))) {
      for (const QStringList& args :
           {QStringList{QStringLiteral("--json"), name}, QStringList{name, QStringLiteral("--json")}}) {
        const CliRun refused = run(args);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.err,
                  QStringLiteral("kelvractl: %1 has no JSON output (see kelvractl --help)\n").arg(name));
      }
    }
  }
}

TEST_F(KelvractlGlobalOptions, TheSameRequestInEitherOrderGivesTheSameAnswer) {
  struct Case {
    QStringList before, after;
  };
  const QString junk = QStringLiteral("no links in here");
  const Case cases[] = {
      {{"--lang", "ru", "import", junk}, {"import", junk, "--lang", "ru"}},
      {{"--lang", "en", "import", junk}, {"import", "--lang=en", junk}},
      {{"--json", "keys"}, {"keys", "--json"}},
      {{"--json", "--lang", "ru", "parse-link", "trojan://x@a.example:2#A"},
       {"parse-link", "trojan://x@a.example:2#A", "--lang", "ru", "--json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.join(' ').toStdString());
    const CliRun a = run(c.before), b = run(c.after);
    EXPECT_EQ(a.exitCode, b.exitCode);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
  }
  // The language really changes: the same failure in Russian and in English differs.
  EXPECT_NE(run({"--lang", "ru", "import", junk}).err, run({"--lang", "en", "import", junk}).err);
  // "--" hands the rest to the command as it stands.
  const CliRun literal = run({"import", "--", "--lang"});
  EXPECT_EQ(literal.exitCode, run({"import", "no-such-text"}).exitCode);
}

TEST_F(KelvractlGlobalOptions, BashCompletionComesFromTheTable) {
  const CliRun script = run({QStringLiteral("completion"), QStringLiteral("bash")});
  ASSERT_EQ(script.exitCode, 0);
  EXPECT_TRUE(script.out.contains(QLatin1String("complete -F _kelvractl kelvractl")));
  for (const QString& name : commands())
    EXPECT_TRUE(script.out.contains(QStringLiteral("    %1) opts=\"").arg(name))) << name.toStdString();
  // Each command's own options, read from its synopsis, and --json only where it has output.
  EXPECT_TRUE(script.out.contains(QLatin1String("connect) opts=\"--key --link --server --demo --proxy")));
  EXPECT_TRUE(script.out.contains(QLatin1String("keys) opts=\"--json --lang --help\"")));
  EXPECT_TRUE(script.out.contains(QLatin1String("rename) opts=\"--lang --help\"")));
  // bash accepts it.
  QProcess bash;
  bash.start(QStringLiteral("bash"), {QStringLiteral("-n")});
  bash.write(script.out.toUtf8());
  bash.closeWriteChannel();
  ASSERT_TRUE(bash.waitForFinished(10000));
  EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
}
