// The Task Scheduler through its early-bound interfaces: Wine's service
// answers no IDispatch calls.
#include <windows.h>
// After windows.h:
#include <oleauto.h>
#include <taskschd.h>

#include "platform/win32/handles.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

// The interfaces that mingw's header lacks, laid out as the system's.
struct IWeeklyTriggerV : ITrigger {
  // Each method declared here takes the next vtable slot after ITrigger's, in declaration order.
  // ApplyTrigger calls these through a pointer obtained by QueryInterface, so adding, dropping or
  // reordering a method here would make the call land in a different slot of the service's object.
  virtual HRESULT STDMETHODCALLTYPE get_DaysOfWeek(short*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DaysOfWeek(short) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WeeksInterval(short*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_WeeksInterval(short) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RandomDelay(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RandomDelay(BSTR) = 0;
};
// The same slot rule holds here: the getters are never called, but they must stay so that each
// setter keeps its place.
struct IMonthlyTriggerV : ITrigger {
  virtual HRESULT STDMETHODCALLTYPE get_DaysOfMonth(LONG*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DaysOfMonth(LONG) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MonthsOfYear(short*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MonthsOfYear(short) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RunOnLastDayOfMonth(VARIANT_BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RunOnLastDayOfMonth(VARIANT_BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RandomDelay(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RandomDelay(BSTR) = 0;
};
// ApplyTrigger sends RandomDelay, DaysOfWeek and MonthsOfYear here whenever the trigger's type is
// not one of the other types it checks for, and sends WeeksOfMonth and RunOnLastWeekOfMonth here
// always.
struct IMonthlyDowTriggerV : ITrigger {
  virtual HRESULT STDMETHODCALLTYPE get_DaysOfWeek(short*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DaysOfWeek(short) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WeeksOfMonth(short*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_WeeksOfMonth(short) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MonthsOfYear(short*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MonthsOfYear(short) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RunOnLastWeekOfMonth(VARIANT_BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RunOnLastWeekOfMonth(VARIANT_BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RandomDelay(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RandomDelay(BSTR) = 0;
};
// Boot, logon and session-state triggers begin alike.
struct IDelayTriggerV : ITrigger {
  virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR) = 0;
};
// Deriving from IDelayTriggerV keeps put_Delay in the same slot for logon and session-state
// triggers. That lets ApplyTrigger use the single member pointer IDelayTriggerV::put_Delay with
// the boot, logon or session identifier.
struct IUserTriggerV : IDelayTriggerV {
  virtual HRESULT STDMETHODCALLTYPE get_UserId(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserId(BSTR) = 0;
};
// StateChange follows UserId, and ApplyTrigger reaches it only through kSessionTrigger.
struct ISessionStateChangeTriggerV : IUserTriggerV {
  virtual HRESULT STDMETHODCALLTYPE get_StateChange(LONG*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StateChange(LONG) = 0;
};
// Only the setters are called, by ApplyAction and PutAttachment; every getter is kept so that each
// setter stays in its slot.
struct IEmailActionV : IAction {
  virtual HRESULT STDMETHODCALLTYPE get_Server(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Server(BSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Subject(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Subject(BSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_To(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_To(BSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cc(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cc(BSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bcc(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Bcc(BSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReplyTo(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReplyTo(BSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_From(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_From(BSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HeaderFields(IUnknown**) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HeaderFields(IUnknown*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Body(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Body(BSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Attachments(SAFEARRAY**) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Attachments(SAFEARRAY*) = 0;
};
// ApplyAction calls only put_Title and put_MessageBody; the getters hold their slots.
struct IShowMessageActionV : IAction {
  virtual HRESULT STDMETHODCALLTYPE get_Title(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Title(BSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MessageBody(BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MessageBody(BSTR) = 0;
};

// The identifiers, here rather than from the uuid library (see shortcuts.cpp).
constexpr GUID kSchedulerClass = {0x0F87369F, 0xA4E5, 0x4CFC, {0xBD, 0x3E, 0x73, 0xE6, 0x15, 0x45, 0x72, 0xDD}};
// Requested together with kSchedulerClass by Service's constructor; the pointer it yields is used
// as an ITaskService.
constexpr GUID kServiceInterface = {0x2FABA4C7, 0x4DA9, 0x4013, {0x96, 0x97, 0x20, 0xCC, 0x3F, 0xD4, 0x0F, 0x85}};
// Put and AsInterface pair each identifier below with the interface whose methods are then called.
// A mismatched pair would call through the wrong layout.
constexpr GUID kTimeTrigger = {0xB45747E0, 0xEBA7, 0x4276, {0x9F, 0x29, 0x85, 0xC5, 0xBB, 0x30, 0x00, 0x06}};
constexpr GUID kDailyTrigger = {0x126C5CD8, 0xB288, 0x41D5, {0x8D, 0xBF, 0xE4, 0x91, 0x44, 0x6A, 0xDC, 0x5C}};
constexpr GUID kWeeklyTrigger = {0x5038FC98, 0x82FF, 0x436D, {0x87, 0x28, 0xA5, 0x12, 0xA5, 0x7C, 0x9D, 0xC1}};
constexpr GUID kMonthlyTrigger = {0x97C45EF1, 0x6B02, 0x4A1A, {0x9C, 0x0E, 0x1E, 0xBF, 0xBA, 0x15, 0x00, 0xAC}};
constexpr GUID kMonthlyDowTrigger = {0x77D025A3, 0x90FA, 0x43AA, {0xB5, 0x2E, 0xCD, 0xA5, 0x49, 0x9B, 0x94, 0x6A}};
constexpr GUID kBootTrigger = {0x2A9C35DA, 0xD357, 0x41F4, {0xBB, 0xC1, 0x20, 0x7A, 0xC1, 0xB1, 0xF3, 0xCB}};
constexpr GUID kLogonTrigger = {0x72DADE38, 0xFAE4, 0x4B3E, {0xBA, 0xF4, 0x5D, 0x00, 0x9A, 0xF0, 0x2B, 0x1C}};
constexpr GUID kSessionTrigger = {0x754DA71B, 0x4385, 0x4475, {0x9D, 0xD9, 0x59, 0x82, 0x94, 0xFA, 0x36, 0x41}};
constexpr GUID kExecAction = {0x4C3D624D, 0xFD6B, 0x49A3, {0xB9, 0xB7, 0x09, 0xCB, 0x3C, 0xD3, 0xF0, 0x47}};
constexpr GUID kEmailAction = {0x10F62C64, 0x7E16, 0x4314, {0xA0, 0xC2, 0x0C, 0x36, 0x83, 0xF9, 0x9D, 0x40}};
constexpr GUID kMessageAction = {0x505E9E68, 0xAF89, 0x46B8, {0xA3, 0x0F, 0x56, 0x16, 0x2A, 0x83, 0xD5, 0x37}};

// Passed by ListTasks, so hidden tasks are listed too; ListFolders passes 0.
constexpr LONG kEnumHidden = 1;  // TASK_ENUM_HIDDEN

// Owns one BSTR made from the view's length, so embedded null characters are kept. It is freed
// when the object goes out of scope. A temporary such as Bstr(s.text) in a call lives until the
// end of that full expression, which covers the call. Copying is deleted so that the string is
// never freed twice.
class Bstr {
 public:
  explicit Bstr(std::u16string_view text)
      : b_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return b_; }

 private:
  BSTR b_;
};

// A VARIANT that frees what it holds; empty unless given a text.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  // A present text becomes a VT_BSTR copy. Nullopt leaves VT_EMPTY, which is how Register passes
  // an absent account, password or security descriptor.
  explicit Variant(const std::optional<std::u16string>& text) : Variant() {
    if (!text) return;
    v_.vt = VT_BSTR;
    v_.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text->data()), static_cast<UINT>(text->size()));
  }
  // VariantClear frees the BSTR when one was stored and has nothing to free for VT_EMPTY.
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT& get() { return v_; }

 private:
  VARIANT v_;
};

// A VT_I4 variant holds no allocation, so Names passes it to get_Item without clearing it
// afterwards.
VARIANT Index(LONG i) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = i;
  return v;
}

// Takes ownership of b: it copies SysStringLen characters and then frees b. A null BSTR yields an
// empty string. Names hands each getter's out-BSTR straight here.
std::u16string Text(BSTR b) {
  std::u16string out(reinterpret_cast<const char16_t*>(b), b ? SysStringLen(b) : 0);
  SysFreeString(b);
  return out;
}

// Any nonzero number counts as on; for example, 2 gives VARIANT_TRUE and 0 gives VARIANT_FALSE.
VARIANT_BOOL Switch(int32_t n) { return n ? VARIANT_TRUE : VARIANT_FALSE; }

// A part of a COM object (its settings, its principal...) taken for `act`.
template <typename Part, typename Owner, typename Act>
HRESULT OnPart(Owner* owner, HRESULT (STDMETHODCALLTYPE Owner::*get)(Part**), Act act) {
  // The part is fetched into a fresh ComPtr and released when this returns. A getter that succeeds
  // but leaves the pointer null gives E_POINTER instead of calling act, and act's own result is
  // returned unchanged.
  ComPtr<Part> part;
  const HRESULT hr = (owner->*get)(part.put());
  if (FAILED(hr)) return hr;
  return part ? act(part.get()) : E_POINTER;
}

template <typename As, typename Act>
HRESULT AsInterface(IUnknown* object, const GUID& id, Act act) {
  // A null object gives E_POINTER. This is the result ApplyAction returns when no NewAction has
  // created an action yet. A failed QueryInterface is returned without calling act.
  if (!object) return E_POINTER;
  ComPtr<As> as;
  const HRESULT hr = object->QueryInterface(id, reinterpret_cast<void**>(as.put()));
  return FAILED(hr) ? hr : act(as.get());
}

std::u16string_view ParentOf(std::u16string_view folder) {
  // Some examples: "\\A\\B" gives "\\A"; "\\A" has its slash at 0 and gives "\\"; a text with no
  // backslash also gives "\\".
  const size_t slash = folder.rfind(u'\\');
  return slash == 0 || slash == std::u16string_view::npos ? u"\\" : folder.substr(0, slash);
}

// The service, connected as the thread's user, for the length of one call.
class Service {
 public:
  // result_ keeps the first failure. If creation fails, Connect is skipped. Otherwise result_
  // holds Connect's result, and Folder checks it before every use.
  Service() {
    result_ = CoCreateInstance(kSchedulerClass, nullptr, CLSCTX_INPROC_SERVER, kServiceInterface,
                               reinterpret_cast<void**>(service_.put()));
    if (FAILED(result_)) return;
    Variant none;
    result_ = service_->Connect(none.get(), none.get(), none.get(), none.get());
  }
  HRESULT result() const { return result_; }
  // This is the raw pointer, valid only while this Service lives. It is null when creation failed,
  // which is why Register checks result() first.
  ITaskService* operator->() const { return service_.get(); }

  HRESULT Folder(std::u16string_view path, ComPtr<ITaskFolder>& folder) const {
    // When not connected, the connection's own error is returned, so callers see why instead of a
    // folder failure.
    if (FAILED(result_)) return result_;
    return service_->GetFolder(Bstr(path), folder.put());
  }
  // The folder is released on return, while task keeps its own reference.
  HRESULT Task(std::u16string_view folder, std::u16string_view name, ComPtr<IRegisteredTask>& task) const {
    ComPtr<ITaskFolder> f;
    const HRESULT hr = Folder(folder, f);
    return FAILED(hr) ? hr : f->GetTask(Bstr(name), task.put());
  }

 private:
  // Declared before service_, so it is constructed first and destroyed after service_ has been
  // released, because members are destroyed in reverse order.
  ComScope com_;
  ComPtr<ITaskService> service_;
  HRESULT result_;
};

// Any property other than Description is written as the author. Definition::Apply sends only
// properties up to Author here.
HRESULT ApplyRegistration(IRegistrationInfo* info, const TaskSetting& s) {
  return s.property == TaskProperty::Description ? info->put_Description(Bstr(s.text))
                                                 : info->put_Author(Bstr(s.text));
}

HRESULT ApplyPrincipal(IPrincipal* p, const TaskSetting& s) {
  using P = TaskProperty;
  switch (s.property) {
    case P::PrincipalId: return p->put_Id(Bstr(s.text));
    case P::PrincipalDisplayName: return p->put_DisplayName(Bstr(s.text));
    case P::PrincipalGroupId: return p->put_GroupId(Bstr(s.text));
    case P::PrincipalUserId: return p->put_UserId(Bstr(s.text));
    case P::PrincipalLogonType: return p->put_LogonType(static_cast<TASK_LOGON_TYPE>(s.number));
    // This default catches PrincipalRunLevel, the last property Definition::Apply routes to this
    // function. The number is cast to the enumeration unchecked, as is PrincipalLogonType's.
    default: return p->put_RunLevel(static_cast<TASK_RUNLEVEL_TYPE>(s.number));
  }
}

// on is worked out once. The text and numeric properties below ignore it.
HRESULT ApplySettings(ITaskSettings* t, const TaskSetting& s) {
  using P = TaskProperty;
  const VARIANT_BOOL on = Switch(s.number);
  switch (s.property) {
    case P::Enabled: return t->put_Enabled(on);
    case P::StartWhenAvailable: return t->put_StartWhenAvailable(on);
    case P::AllowDemandStart: return t->put_AllowDemandStart(on);
    case P::DeleteExpiredTaskAfter: return t->put_DeleteExpiredTaskAfter(Bstr(s.text));
    case P::ExecutionTimeLimit: return t->put_ExecutionTimeLimit(Bstr(s.text));
    case P::WakeToRun: return t->put_WakeToRun(on);
    case P::Priority: return t->put_Priority(s.number);
    case P::DisallowStartIfOnBatteries: return t->put_DisallowStartIfOnBatteries(on);
    case P::StopIfGoingOnBatteries: return t->put_StopIfGoingOnBatteries(on);
    case P::AllowHardTerminate: return t->put_AllowHardTerminate(on);
    case P::Hidden: return t->put_Hidden(on);
    case P::Compatibility: return t->put_Compatibility(static_cast<TASK_COMPATIBILITY>(s.number));
    case P::RunOnlyIfIdle: return t->put_RunOnlyIfIdle(on);
    case P::MultipleInstances: return t->put_MultipleInstances(static_cast<TASK_INSTANCES_POLICY>(s.number));
    case P::RestartCount: return t->put_RestartCount(s.number);
    case P::RestartInterval: return t->put_RestartInterval(Bstr(s.text));
    case P::RunOnlyIfNetworkAvailable: return t->put_RunOnlyIfNetworkAvailable(on);
    case P::IdleDuration:
    case P::IdleWaitTimeout:
    case P::IdleStopOnIdleEnd:
    case P::IdleRestartOnIdle:
      // Each idle property fetches the idle-settings object afresh and releases it after one
      // setter call. The inner default is IdleRestartOnIdle.
      return OnPart(t, &ITaskSettings::get_IdleSettings, [&](IIdleSettings* idle) {
        switch (s.property) {
          case P::IdleDuration: return idle->put_IdleDuration(Bstr(s.text));
          case P::IdleWaitTimeout: return idle->put_WaitTimeout(Bstr(s.text));
          case P::IdleStopOnIdleEnd: return idle->put_StopOnIdleEnd(on);
          default: return idle->put_RestartOnIdle(on);
        }
      });
    // Whatever is left in the settings range is treated as a network property: NetworkId sets the
    // id, and anything else sets the name.
    default:
      return OnPart(t, &ITaskSettings::get_NetworkSettings, [&](INetworkSettings* network) {
        return s.property == P::NetworkId ? network->put_Id(Bstr(s.text)) : network->put_Name(Bstr(s.text));
      });
  }
}

// One property of the interface `T` of `object`.
template <typename T, typename Arg>
HRESULT Put(IUnknown* object, const GUID& id, HRESULT (STDMETHODCALLTYPE T::*put)(Arg), Arg value) {
  // Queries object for id, then makes one setter call. BSTR values are borrowed, not freed, here.
  return AsInterface<T>(object, id, [&](T* t) { return (t->*put)(value); });
}

HRESULT ApplyTrigger(ITrigger* trigger, const TaskSetting& s) {
  using P = TaskProperty;
  TASK_TRIGGER_TYPE2 type{};
  // The type is read first because it decides which interface several properties go to. A null
  // trigger, from no NewTrigger yet or a failed Create, returns E_POINTER before any call.
  if (!trigger) return E_POINTER;
  if (const HRESULT hr = trigger->get_Type(&type); FAILED(hr)) return hr;
  const VARIANT_BOOL on = Switch(s.number);
  const short n = static_cast<short>(s.number);
  // One BSTR is built for every property, numeric ones included. Each setter below borrows it, and
  // it is freed when ApplyTrigger returns.
  const Bstr bstr(s.text);
  const BSTR text = bstr;
  // Logon triggers use the logon identifier. Every other type is asked for the session-state one,
  // and QueryInterface decides whether that trigger supports it.
  const GUID& userTrigger = type == TASK_TRIGGER_LOGON ? kLogonTrigger : kSessionTrigger;
  switch (s.property) {
    case P::TriggerStartBoundary: return trigger->put_StartBoundary(text);
    case P::TriggerEndBoundary: return trigger->put_EndBoundary(text);
    case P::TriggerExecutionTimeLimit: return trigger->put_ExecutionTimeLimit(text);
    case P::TriggerId: return trigger->put_Id(text);
    case P::TriggerEnabled: return trigger->put_Enabled(on);
    case P::TriggerRepetitionInterval:
    case P::TriggerRepetitionDuration:
    case P::TriggerRepetitionStopAtDurationEnd:
      // The three repetition properties share one sub-object. Anything here other than Interval or
      // Duration is StopAtDurationEnd, which takes the flag.
      return OnPart(trigger, &ITrigger::get_Repetition, [&](IRepetitionPattern* r) {
        if (s.property == P::TriggerRepetitionInterval) return r->put_Interval(text);
        if (s.property == P::TriggerRepetitionDuration) return r->put_Duration(text);
        return r->put_StopAtDurationEnd(on);
      });
    case P::TriggerRandomDelay:
      // For example, a daily trigger goes through kDailyTrigger. A type not listed here reaches
      // the monthly day-of-week interface.
      switch (type) {
        case TASK_TRIGGER_TIME: return Put(trigger, kTimeTrigger, &ITimeTrigger::put_RandomDelay, text);
        case TASK_TRIGGER_DAILY: return Put(trigger, kDailyTrigger, &IDailyTrigger::put_RandomDelay, text);
        case TASK_TRIGGER_WEEKLY: return Put(trigger, kWeeklyTrigger, &IWeeklyTriggerV::put_RandomDelay, text);
        case TASK_TRIGGER_MONTHLY: return Put(trigger, kMonthlyTrigger, &IMonthlyTriggerV::put_RandomDelay, text);
        default: return Put(trigger, kMonthlyDowTrigger, &IMonthlyDowTriggerV::put_RandomDelay, text);
      }
    case P::TriggerDelay:
      // A boot trigger goes through the boot identifier, and every other type through userTrigger.
      // The shared slot lets one member pointer serve all of them.
      return Put(trigger, type == TASK_TRIGGER_BOOT ? kBootTrigger : userTrigger, &IDelayTriggerV::put_Delay, text);
    case P::TriggerUserId: return Put(trigger, userTrigger, &IUserTriggerV::put_UserId, text);
    case P::TriggerStateChange:
      return Put(trigger, kSessionTrigger, &ISessionStateChangeTriggerV::put_StateChange, LONG{s.number});
    case P::TriggerDaysInterval: return Put(trigger, kDailyTrigger, &IDailyTrigger::put_DaysInterval, n);
    case P::TriggerWeeksInterval: return Put(trigger, kWeeklyTrigger, &IWeeklyTriggerV::put_WeeksInterval, n);
    // DaysOfWeek goes to the weekly interface for weekly triggers and to monthly day-of-week
    // otherwise. MonthsOfYear below splits the same way between monthly and monthly day-of-week.
    case P::TriggerDaysOfWeek:
      if (type == TASK_TRIGGER_WEEKLY) return Put(trigger, kWeeklyTrigger, &IWeeklyTriggerV::put_DaysOfWeek, n);
      return Put(trigger, kMonthlyDowTrigger, &IMonthlyDowTriggerV::put_DaysOfWeek, n);
    case P::TriggerMonthsOfYear:
      if (type == TASK_TRIGGER_MONTHLY) return Put(trigger, kMonthlyTrigger, &IMonthlyTriggerV::put_MonthsOfYear, n);
      return Put(trigger, kMonthlyDowTrigger, &IMonthlyDowTriggerV::put_MonthsOfYear, n);
    case P::TriggerDaysOfMonth:
      return Put(trigger, kMonthlyTrigger, &IMonthlyTriggerV::put_DaysOfMonth, LONG{s.number});
    case P::TriggerWeeksOfMonth: return Put(trigger, kMonthlyDowTrigger, &IMonthlyDowTriggerV::put_WeeksOfMonth, n);
    case P::TriggerRunOnLastDayOfMonth:
      return Put(trigger, kMonthlyTrigger, &IMonthlyTriggerV::put_RunOnLastDayOfMonth, on);
    // Any trigger property not listed above ends up here.
    default: return Put(trigger, kMonthlyDowTrigger, &IMonthlyDowTriggerV::put_RunOnLastWeekOfMonth, on);
  }
}

// The one attachment, as the list the action takes.
HRESULT PutAttachment(IEmailActionV* email, std::u16string_view path) {
  // A one-element vector with lower bound 0. SafeArrayPutElement stores its own copy of the
  // variant, so item still frees its own BSTR. SafeArrayDestroy frees the array and that copy
  // whether or not the put succeeded.
  SAFEARRAY* list = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  if (!list) return E_OUTOFMEMORY;
  Variant item(std::u16string{path});
  LONG at = 0;
  HRESULT hr = SafeArrayPutElement(list, &at, &item.get());
  if (SUCCEEDED(hr)) hr = email->put_Attachments(list);
  SafeArrayDestroy(list);
  return hr;
}

HRESULT ApplyAction(IAction* action, const TaskSetting& s) {
  using P = TaskProperty;
  // One BSTR is shared by all action setters; PutAttachment instead takes s.text directly.
  const Bstr text(s.text);
  switch (s.property) {
    case P::ExecPath:
    case P::ExecWorkingDirectory:
    case P::ExecArguments:
      // Exec properties apply only when the latest action answers to kExecAction; otherwise
      // QueryInterface's failure is returned.
      return AsInterface<IExecAction>(action, kExecAction, [&](IExecAction* exec) {
        if (s.property == P::ExecPath) return exec->put_Path(text);
        if (s.property == P::ExecWorkingDirectory) return exec->put_WorkingDirectory(text);
        return exec->put_Arguments(text);
      });
    case P::MessageBody:
    case P::MessageTitle:
      return AsInterface<IShowMessageActionV>(action, kMessageAction, [&](IShowMessageActionV* message) {
        return s.property == P::MessageBody ? message->put_MessageBody(text) : message->put_Title(text);
      });
    default:
      return AsInterface<IEmailActionV>(action, kEmailAction, [&](IEmailActionV* email) {
        switch (s.property) {
          case P::EmailServer: return email->put_Server(text);
          case P::EmailFrom: return email->put_From(text);
          case P::EmailReplyTo: return email->put_ReplyTo(text);
          case P::EmailTo: return email->put_To(text);
          case P::EmailSubject: return email->put_Subject(text);
          case P::EmailBody: return email->put_Body(text);
          // Every remaining property is an attachment: the text is a single path, and a new
          // one-item list is built on each call.
          default: return PutAttachment(email, s.text);
        }
      });
  }
}

// A new definition taking its settings in order; the latest trigger and
// action are the ones their settings go to.
class Definition {
 public:
  // Borrows the definition; Register keeps its ComPtr alive across every Apply and the
  // registration.
  explicit Definition(ITaskDefinition* definition) : d_(definition) {}

  HRESULT Apply(const TaskSetting& s) {
    using P = TaskProperty;
    const P p = s.property;
    // Routing relies on TaskProperty declaring its groups in this order: registration through
    // Author, principal through PrincipalRunLevel, settings through NetworkName, then NewTrigger,
    // trigger properties through TriggerStateChange, NewAction, and action properties last.
    // Reordering the enumeration would send properties to the wrong group.
    if (p <= P::Author)
      return OnPart(d_, &ITaskDefinition::get_RegistrationInfo, [&](auto* r) { return ApplyRegistration(r, s); });
    if (p <= P::PrincipalRunLevel)
      return OnPart(d_, &ITaskDefinition::get_Principal, [&](auto* r) { return ApplyPrincipal(r, s); });
    if (p <= P::NetworkName)
      return OnPart(d_, &ITaskDefinition::get_Settings, [&](auto* r) { return ApplySettings(r, s); });
    if (p == P::NewTrigger) {
      // Cleared first so that if Create fails, later trigger settings find no trigger and return
      // E_POINTER instead of changing the previous one. The setting's number is the trigger type.
      trigger_.reset();
      return OnPart(d_, &ITaskDefinition::get_Triggers, [&](ITriggerCollection* triggers) {
        return triggers->Create(static_cast<TASK_TRIGGER_TYPE2>(s.number), trigger_.put());
      });
    }
    if (p <= P::TriggerStateChange) return ApplyTrigger(trigger_.get(), s);
    if (p == P::NewAction) {
      action_.reset();
      // The same holds for actions: the number is the action type, and a failed Create leaves
      // action_ empty.
      return OnPart(d_, &ITaskDefinition::get_Actions, [&](IActionCollection* actions) {
        return actions->Create(static_cast<TASK_ACTION_TYPE>(s.number), action_.put());
      });
    }
    return ApplyAction(action_.get(), s);
  }

 private:
  ITaskDefinition* d_;
  // These are the most recently created trigger and action; each is null before its first New
  // setting.
  ComPtr<ITrigger> trigger_;
  ComPtr<IAction> action_;
};

template <typename Collection, typename Item, typename Read>
HRESULT Names(Collection* collection, std::vector<std::u16string>& names, Read read) {
  // The collections are indexed from 1 through Count. The first failure ends the loop and is
  // returned, and names already read stay in names. Entries are appended, not replacing what names
  // held.
  LONG count = 0;
  HRESULT hr = collection->get_Count(&count);
  for (LONG i = 1; SUCCEEDED(hr) && i <= count; ++i) {
    ComPtr<Item> item;
    hr = collection->get_Item(Index(i), item.put());
    BSTR name = nullptr;
    // The name is read only after get_Item succeeded, and Text frees it.
    if (SUCCEEDED(hr)) hr = read(item.get(), &name);
    if (SUCCEEDED(hr)) names.push_back(Text(name));
  }
  return hr;
}

}  // namespace

// Builds and drops a connection, reporting only how it came up.
HResult Win32TaskScheduler::Connect() { return Service().result(); }

// The opened folder is discarded; success just means it could be opened.
HResult Win32TaskScheduler::FolderExists(std::u16string_view folder) {
  ComPtr<ITaskFolder> f;
  return Service().Folder(folder, f);
}

HResult Win32TaskScheduler::CreateFolder(std::u16string_view folder) {
  const Service service;
  ComPtr<ITaskFolder> existing;
  // If the whole path already opens, kTaskFolderExists is returned and nothing is created.
  if (SUCCEEDED(service.Folder(folder, existing))) return kTaskFolderExists;
  // Level by level from the root: the service's own way of making several
  // levels at once is not the same everywhere.
  for (size_t end = folder.find(u'\\', 1);; end = folder.find(u'\\', end + 1)) {
    const std::u16string_view level = folder.substr(0, end);
    ComPtr<ITaskFolder> made;
    if (FAILED(service.Folder(level, made))) {
      ComPtr<ITaskFolder> parent;
      HRESULT hr = service.Folder(ParentOf(level), parent);
      Variant sddl;
      // Only the leaf after the last backslash is passed to the parent. The empty variant gives no
      // security descriptor.
      if (SUCCEEDED(hr)) hr = parent->CreateFolder(Bstr(level.substr(level.rfind(u'\\') + 1)), sddl.get(), made.put());
      if (FAILED(hr)) return hr;
    }
    if (end == std::u16string_view::npos) return kTaskOk;
  }
}

HResult Win32TaskScheduler::DeleteFolder(std::u16string_view folder) {
  ComPtr<ITaskFolder> parent;
  const HRESULT hr = Service().Folder(ParentOf(folder), parent);
  // The leaf is deleted from its parent: "\\A\\B" becomes DeleteFolder("B") on "\\A".
  return FAILED(hr) ? hr : parent->DeleteFolder(Bstr(folder.substr(folder.rfind(u'\\') + 1)), 0);
}

HResult Win32TaskScheduler::ListFolders(std::u16string_view folder, std::vector<std::u16string>& names) {
  ComPtr<ITaskFolder> f;
  ComPtr<ITaskFolderCollection> folders;
  HRESULT hr = Service().Folder(folder, f);
  if (SUCCEEDED(hr)) hr = f->GetFolders(0, folders.put());
  if (FAILED(hr)) return hr;
  return Names<ITaskFolderCollection, ITaskFolder>(folders.get(), names,
                                                   [](ITaskFolder* item, BSTR* name) { return item->get_Name(name); });
}

HResult Win32TaskScheduler::ListTasks(std::u16string_view folder, std::vector<std::u16string>& names) {
  ComPtr<ITaskFolder> f;
  ComPtr<IRegisteredTaskCollection> tasks;
  HRESULT hr = Service().Folder(folder, f);
  if (SUCCEEDED(hr)) hr = f->GetTasks(kEnumHidden, tasks.put());
  if (FAILED(hr)) return hr;
  return Names<IRegisteredTaskCollection, IRegisteredTask>(
      tasks.get(), names, [](IRegisteredTask* item, BSTR* name) { return item->get_Name(name); });
}

HResult Win32TaskScheduler::Register(const TaskRegistration& r, std::vector<HResult>& applied) {
  // Every setting is applied and its result appended to applied in order, one per setting. A
  // failed setting stops neither the rest nor the registration. The target folder must already
  // exist, because only Folder is called here.
  const Service service;
  if (FAILED(service.result())) return service.result();
  ComPtr<ITaskDefinition> definition;
  HRESULT hr = service->NewTask(0, definition.put());
  if (FAILED(hr)) return hr;
  Definition building(definition.get());
  for (const TaskSetting& setting : r.settings) applied.push_back(building.Apply(setting));
  ComPtr<ITaskFolder> folder;
  hr = service.Folder(r.folder, folder);
  if (FAILED(hr)) return hr;
  Variant account(r.account), password(r.password);
  // An empty descriptor is sent as VT_EMPTY, not as an empty string.
  Variant sddl(r.sddl.empty() ? std::nullopt : std::optional<std::u16string>(r.sddl));
  ComPtr<IRegisteredTask> registered;
  // The registered task is discarded; only the result reaches the caller.
  return folder->RegisterTaskDefinition(Bstr(r.name), definition.get(), r.creation, account.get(), password.get(),
                                        static_cast<TASK_LOGON_TYPE>(r.logonType), sddl.get(), registered.put());
}

HResult Win32TaskScheduler::TaskExists(std::u16string_view folder, std::u16string_view name) {
  ComPtr<IRegisteredTask> task;
  return Service().Task(folder, name, task);
}

HResult Win32TaskScheduler::DeleteTask(std::u16string_view folder, std::u16string_view name) {
  ComPtr<ITaskFolder> f;
  const HRESULT hr = Service().Folder(folder, f);
  // Deletes by name within the folder, with flags 0.
  return FAILED(hr) ? hr : f->DeleteTask(Bstr(name), 0);
}

HResult Win32TaskScheduler::StopTask(std::u16string_view folder, std::u16string_view name) {
  ComPtr<IRegisteredTask> task;
  const HRESULT hr = Service().Task(folder, name, task);
  return FAILED(hr) ? hr : task->Stop(0);
}

HResult Win32TaskScheduler::RunTask(std::u16string_view folder, std::u16string_view name, const TaskStart& start) {
  const Service service;
  ComPtr<IRegisteredTask> task;
  const HRESULT hr = service.Task(folder, name, task);
  if (FAILED(hr)) return hr;
  Variant parameters(start.parameters);
  ComPtr<IRunningTask> running;
  // Without extended, only the parameters are passed. Otherwise flags, session and user go to
  // RunEx. Absent parameters become an empty variant.
  if (!start.extended) return task->Run(parameters.get(), running.put());
  return task->RunEx(parameters.get(), start.flags, start.sessionId, Bstr(start.user), running.put());
}

// The session id is passed through as the system gives it, with no check.
uint32_t Win32TaskScheduler::ActiveConsoleSession() { return WTSGetActiveConsoleSessionId(); }

}  // namespace kvo::win32
