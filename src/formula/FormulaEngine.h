#pragma once
// TGS: the formula engine of one chart pane. It holds the input series (shared with a
// parent engine), compiles formula text into a step list, runs the step list over all
// bars and keeps the results: work variables, drawing list and constant table.

#include "FormulaTypes.h"
#include "FuncList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vantrel::formula {

// The index-data record a host may supply.
struct TIndexData {
    float IndexA = 0, IndexADV = 0, IndexDEC = 0, IndexC = 0, IndexH = 0, IndexL = 0, IndexO = 0, IndexV = 0;
};

class TGS {
public:
    using MessageFn = std::function<void(const std::string &)>;
    // Codes of the operators and built-in functions (defined with the functions).
    enum class BinOp : uint8_t;
    enum class Fn : uint8_t;

    explicit TGS(TGS *parent = nullptr);
    ~TGS();
    TGS(const TGS &) = delete;
    TGS &operator=(const TGS &) = delete;

    // The host shows the engine's message boxes through this callback.
    void SetMessageFn(MessageFn fn);

    // Data input. Both refuse to grow a series past kMaxInputValues values.
    bool SetSeries(std::string_view name, const double *values, int count);
    bool PutValue(std::string_view name, bool append, double value);
    int BarCount() const;

    // Variable lookup: exact (input series first, then work variables) and with aliases
    // and derived date/time series.
    Tbian *FindVar(std::string_view name);
    Tbian *GetVar(std::string_view name);
    std::optional<double> ValueOf(std::string_view token);
    uint32_t ColorOf(std::string_view token);

    // Compiles text; on success replaces the formula and runs it.
    bool SetFormula(std::string_view text);
    // Evaluates the step list over all bars: -1 without steps or bars, else the index
    // of the failing step, or the number of steps. When since the last successful run
    // the input series only had their newest values replaced or bars appended (through
    // PutValue), a formula made only of functions whose value at a bar depends on no
    // later bar recomputes just the bars from the first changed one on (see
    // docs/formula.md); the results are the same as a run over all bars.
    int Run();
    int LastRunResult() const { return lastRunResult_; }
    // The first bar the last run recomputed: 0 when it ran over all bars.
    int LastRunFrom() const { return lastRunFrom_; }
    void ClearWork();
    void Clear();

    TFunclist &Functions() { return funcs_; }
    const std::string &Source() const { return source_; }
    const std::vector<std::string> &Steps() const { return steps_; }
    const TTextList &DrawingList() const { return drawing_; }
    TTextList &DrawingList() { return drawing_; }
    const TTextList &Constants() const { return constants_; }
    const std::string &TechName() const { return techName_; }
    const std::string &TechTitle() const { return techTitle_; }
    int DrawK() const { return drawK_; }
    int StartBar() const { return startBar_; }
    const std::string &LastError() const { return lastError_; }
    void SetLastError(std::string text) { lastError_ = std::move(text); }

    // Work variables in creation order.
    std::vector<const Tbian *> WorkVariables() const;
    std::vector<const Tbian *> InputSeries() const;

    // Title texts given by the host.
    void SetTitles(std::string symbolName, std::string symbolLabel, std::string periodName);
    const std::string &SymbolName() const { return symbolName_; }
    const std::string &SymbolLabel() const { return symbolLabel_; }
    const std::string &PeriodName() const { return periodName_; }

    // Host data references (may be empty); a child engine copies its parent's.
    void SetHostData(std::vector<float> *dynaInfo, std::vector<float> *finance, TIndexData *indexData);

    // Creates or resizes a work variable for writing. Refuses names of input series.
    Tbian *NewVar(std::string_view name, int count);

private:
    struct InputSet;
    struct StepPlan;
    struct Operand;
    struct Binding;

    void ShowMessage(const std::string &text);
    void ResetResults();
    bool Fail(std::string text);
    void RegisterKeywords();
    void BuildPlans();
    void VersionTemporaries();
    bool TailCapable() const;
    void ShareTemporaries();
    static bool ElementWise(const StepPlan &p);
    static bool WritesOnlyNewBars(const StepPlan &p);
    static bool Recursive(const StepPlan &p);
    bool CarriedCall(StepPlan &p);
    int TailStart() const;
    int RunSteps(int from);
    int TailFrom(int n) const { return runFrom_ < n ? runFrom_ : n; }
    bool AbandonTail();
    void MarkDataReset() { dataReset_ = true; }
    void BuildPlan(size_t index, StepPlan &plan);
    bool RunStep(size_t index, StepPlan &plan);
    void RunError(size_t index);

    Tbian *DerivedVar(const std::string &name);
    void RefreshDerived(Tbian &v);
    bool IsDerived(const Tbian *v) const;
    bool PlainVar(std::string_view name, Tbian *&out);
    Tbian *AddWorkVar(std::string_view name, int count);
    static Tbian *Resized(Tbian *v, int count);
    void VariablesChanged() { ++varGeneration_; }

    // Tokens of the running step bound to what they stand for (see Binding).
    void Bind(std::string_view token, Binding &b);
    bool Bound(std::string_view token, Binding *b);
    Binding *ArgBinding(const TArgList &args, size_t k);
    Tbian *OutputVar(const std::string &out, int n);

    // Argument resolution used by the functions.
    bool ResolveOperand(std::string_view token, Binding *binding, Operand &out);
    bool OperandArg(const TArgList &args, size_t k, Operand &out);
    bool NumberOf(std::string_view token, Binding *binding, double &out);
    Tbian *SeriesArg(const TArgList &args, size_t k, bool withText);
    // A series X and a number N (X, N): each reported as arg + "未定义!" when missing.
    bool SeriesAndNumber(const TArgList &args, Tbian *&x, double &number);
    bool NumberArg(const TArgList &args, size_t k, double &out, const char *missingText);
    double *BeginOutput(Tbian *out, int n, std::initializer_list<const Tbian *> sources);
    void EndOutput(Tbian *out, const double *y, int n);
    const double *DataOf(Tbian *v, int n);
    const double *DataOf(const Operand &o, int n);
    bool Fault(const std::string &func, const char *reason, int bar);

    // Function families.
    bool BinaryOperation(BinOp op, const std::string &out, const Operand &a, const Operand &b);
    bool TwoArg(Fn fn, std::string &out, const std::string &name, const TArgList &args);
    bool OneArg(Fn fn, std::string &out, const std::string &name, const TArgList &args);
    bool Statistics(Fn fn, std::string &out, const std::string &name, const TArgList &args);
    bool Window(Fn fn, std::string &out, const std::string &name, const TArgList &args);
    bool Single(Fn fn, std::string &out, const std::string &name, const TArgList &args);
    bool ConstantFunc(Fn fn, std::string &out, const std::string &name, const TArgList &args);
    bool DrawingDirective(const std::string &name, const TArgList &args);
    void AddConstant(std::string_view name, double value);

    // Window kernels writing n values of y from x.
    void Extreme(const double *x, double *y, int n, int N, bool highest, bool bars);
    // HHV or LLV of the bars from the run's first bar on; false when the earlier bars
    // may have been reckoned another way (the tail run is then given up).
    bool ExtremeTail(const double *x, double *y, int n, int N, bool highest);

    TFunclist funcs_;
    std::shared_ptr<InputSet> inputs_;
    std::vector<std::unique_ptr<Tbian>> work_;
    std::unordered_map<std::string, Tbian *, StringHash, std::equal_to<>> workIndex_;
    struct DerivedInfo {
        Tbian *var;
        unsigned generation;
    };
    std::vector<DerivedInfo> derived_;
    // Changes whenever a variable (input series or work variable) is created or freed or
    // a derived series becomes the formula's own: what a name stands for is the same
    // while it stays the same.
    uint64_t varGeneration_ = 1;

    std::string source_;
    std::vector<std::string> steps_;
    std::vector<StepPlan> plans_;
    bool plansValid_ = false;
    StepPlan *step_ = nullptr; // the running step
    // Names the constant table may hold lines of (the part before a line's '='): the
    // results of the plans.
    std::unordered_set<std::string, StringHash, std::equal_to<>> constantNames_;
    TTextList drawing_;
    TTextList constants_;
    std::string techName_, techTitle_;
    int drawK_ = -1;
    int startBar_ = 0;
    std::string lastError_;
    int lastRunResult_ = -1;
    unsigned runGeneration_ = 0;

    // Incremental runs. The input set tells every engine sharing it which bars changed:
    // dataFrom_ is the first bar changed since this engine's last run (kUntouched when
    // none), dataReset_ any other change. runFrom_ is the first bar the steps of the
    // running pass compute (0: every bar); a kernel that has to redo earlier bars to
    // give them their full-run values lowers it for the steps after it.
    static constexpr int kUntouched = 0x7fffffff;
    int dataFrom_ = kUntouched;
    bool dataReset_ = true;
    bool tailCapable_ = false; // the plans may run over the newest bars alone
    bool tailReady_ = false;   // the last run succeeded over the present plans
    bool tailAbandoned_ = false;
    int runFrom_ = 0;
    int lastRunFrom_ = 0;
    int lastBarCount_ = 0;
    size_t lastInputCount_ = 0;
    std::string symbolName_, symbolLabel_, periodName_;
    std::vector<float> *dynaInfo_ = nullptr;
    std::vector<float> *finance_ = nullptr;
    TIndexData *indexData_ = nullptr;
    MessageFn message_;

    // Scratch storage reused by every run.
    std::vector<double> scratch_, scratch2_, scratch3_;
    std::vector<int> scratchIdx_;
    const std::string emptyArg_;
};

} // namespace vantrel::formula
