// Long work (opening a database, loading a page, searching, exporting) lets the event loop run,
// so commands stay reachable while it runs. WorkState tells whether such work is under way and
// lets the frame put off what must not run in its middle (closing the database, exiting) until
// it has ended.
#pragma once

#include <QElapsedTimer>
#include <QObject>

class WorkState : public QObject {
    Q_OBJECT
public:
    bool busy() const { return depth_ > 0; }

    void begin();
    void end();

    // Asks running work to end early (a search stops; a page load or an export finishes).
    void requestStop() { emit stopRequested(); }

signals:
    void busyChanged(bool busy);
    // The last running work has ended.
    void idle();
    void stopRequested();

private:
    int depth_ = 0;
};

// Marks a stretch of long work; the destructor ends it however the work ends.
class WorkScope {
public:
    explicit WorkScope(WorkState &state)
        : state_(state)
    {
        state_.begin();
    }
    ~WorkScope() { state_.end(); }
    WorkScope(const WorkScope &) = delete;
    WorkScope &operator=(const WorkScope &) = delete;

private:
    WorkState &state_;
};

namespace Pump {

// Lets pending events be processed, at most once per time slice (about 20 ms) unless forced:
// processing them after every single value would cost more than the work itself.
void processMessages(bool force = false);

// Processes pending paint and timer events but no user input: used from inside a single engine
// call, where a click must wait until the call returns.
void processPaintOnly();

} // namespace Pump
