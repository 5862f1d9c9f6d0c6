// The state target's run: a generated save state is written, loaded, typed
// into and saved, with faults injected at file steps and another program
// acting on the file between them; saved twice, the second time with the
// boxes and the reference the first left; a save that finds the file changed
// is answered Yes when the input says so. The input is read in state_input.*,
// the save watched in state_watch.*, and each outcome judged in
// state_judges.*.
#include "checks.h"
#include "checks_common.h"
#include "state_input.h"
#include "state_judges.h"
#include "state_watch.h"

#include "boxes.h"
#include "faultseam.h"
#include "files.h"
#include "headless.h"
#include "numbers.h"
#include "statefile.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <optional>

#include <sys/stat.h>

namespace tln::fuzz {

namespace {

// A save asked the same question again at most this often before the player
// gives up.
constexpr int MostAnswers = 3;

// Arms the file-step fault for the length of one call.
class FaultArmed {
public:
    explicit FaultArmed(int n) { testing::failFileOperation(n); }
    ~FaultArmed()
    {
        testing::actAtFileStep({});
        testing::failFileOperation(0);
    }
    FaultArmed(const FaultArmed &) = delete;
    FaultArmed &operator=(const FaultArmed &) = delete;
};

struct Session {
    const StateInput &in;
    QString path;
    HeadlessControls controls;
    // What a save compares with, kept as the window keeps it: the load's
    // baseline, then each save's next reference (each judged as it came).
    std::optional<Baseline> reference;
    int steps = 0; // file steps of all saves so far
};

QString loadPhase(Session &s)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(s.path).constData(), &st) != 0)
        return QStringLiteral("the test could not look at %1").arg(s.path);
    LoadCase c{s.in, s.path, static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino),
        false, testing::boxTexts(s.controls)};
    Outcome loaded;
    {
        FaultArmed fault(s.in.loadFault);
        loaded = LoadState(s.controls, s.path);
        c.faultFired = testing::fileFaultFired();
    }
    if (QString e = judgeLoad(c, loaded, s.controls); !e.isEmpty())
        return e;
    if (loaded.ok() && s.in.withBaseline)
        s.reference = loaded.baseline();
    return {};
}

// The player types; every box holds its value between 0 and its limit.
QString typingPhase(Session &s)
{
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const Field &f = FieldMap[i];
        s.controls.setText(f, s.in.texts[i]);
        const QString shown = s.controls.text(f);
        const double v = NumericValue(shown);
        if (!(v >= 0 && v <= f.limit))
            return QStringLiteral("after typing %1 into %2 it holds %3, outside 0..%4")
                .arg(quoted(s.in.texts[i]), QString::fromLatin1(f.box), quoted(shown))
                .arg(f.limit);
        const double typed = NumericValue(s.in.texts[i]);
        if (typed >= 0 && typed <= f.limit && shown != s.in.texts[i].left(MaxTextLength))
            return QStringLiteral("typing %1, within the limit, into %2 left %3")
                .arg(quoted(s.in.texts[i]), QString::fromLatin1(f.box), quoted(shown));
    }
    const SaveInput input = SaveInputOf(s.controls);
    if (QStringList(input.texts.begin(), input.texts.end()) != testing::boxTexts(s.controls)
        || input.maxOutMoney != s.in.maxOutMoney())
        return QStringLiteral("SaveInputOf does not give the boxes and the money box");
    return {};
}

// Saves; when the save finds the file changed and the input answers Yes,
// saves again with the snapshot it found, as the window does. The reference
// then follows the save's next reference.
QString savePhase(Session &s, int which)
{
    std::optional<Baseline> agreed;
    for (int answer = 0; answer <= MostAnswers; ++answer) {
        const Baseline *reference = s.reference ? &*s.reference : nullptr;
        const SaveCase c{
            s.path, reference, agreed ? &*agreed : nullptr, testing::boxTexts(s.controls)};
        SaveWatch watch(s.path, s.in, c.typed, s.steps);
        Outcome saved;
        {
            FaultArmed fault(s.in.saveFault);
            testing::actAtFileStep([&watch](std::string_view name, int) {
                watch.atStep(name);
                return true;
            });
            saved = SaveState(s.controls, s.path, c.reference, c.agreed);
            watch.finish();
        }
        // TLN_FUZZ_TRACE=1 says what each save went through, to see what a
        // kept input walks.
        if (qEnvironmentVariableIsSet("TLN_FUZZ_TRACE"))
            std::fprintf(stderr,
                "TRACE save %d.%d: steps=%d acts=%d faults=%d renamed=%d written=%zu %s\n", which,
                answer, watch.steps, watch.actsDone, static_cast<int>(watch.faultSteps.size()),
                watch.renamedAt, watch.written.count(), qUtf8Printable(outcomeFacts(saved)));
        if (QString e = judgeSave(c, watch, saved, s.controls); !e.isEmpty())
            return QStringLiteral("save %1, answer %2: %3").arg(which).arg(answer).arg(e);
        if (saved.status() != Outcome::Status::Changed) {
            if (saved.baseline())
                s.reference = saved.baseline();
            return {};
        }
        if (!s.in.answerYes)
            return {};
        agreed = saved.baseline(); // the judge made sure it is what this save found
    }
    return {};
}

QString runState(const StateInput &in, const QString &path)
{
    if (QString why; !testing::writeFile(path, in.image, &why))
        return QStringLiteral("the test could not write %1: %2").arg(path, why);
    if (QString e = judgePureSave(in.texts, in.maxOutMoney(), in.image, "typed"); !e.isEmpty())
        return e;
    Session s{in, path, {}, {}, 0};
    s.controls.setMaxOutMoney(in.maxOutMoney());
    if (QString e = loadPhase(s); !e.isEmpty())
        return e;
    if (QString e = typingPhase(s); !e.isEmpty())
        return e;
    if (QString e
        = judgePureSave(testing::boxTexts(s.controls), in.maxOutMoney(), in.image, "held");
        !e.isEmpty())
        return e;
    // Twice, with the boxes as the first save left them: the second save
    // compares with the first one's next reference.
    if (QString e = savePhase(s, 1); !e.isEmpty())
        return e;
    return savePhase(s, 2);
}

} // namespace

QString checkStateInput(const std::uint8_t *data, std::size_t size, const QString &dir)
{
    const StateInput in = parseState(data, size);
    const QString path = QDir(dir).filePath(QStringLiteral("state.zst"));
    const QString failure = runState(in, path);
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".other"));
    return failure;
}

} // namespace tln::fuzz
