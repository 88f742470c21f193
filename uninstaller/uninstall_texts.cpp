/*
 * Holds the uninstaller's texts for each language of the engine's language file and picks one by
 * language name. InstalledLanguage turns the definition file's LANGUAGENAME and LANGUAGE series
 * into one of the table's names. UninstallMessage looks that name up again, fetches a text and
 * puts the program's name into it. A name or series the table does not hold falls back to the
 * first row, English.
 */
#include "uninstaller/uninstall_texts.h"

#include <array>

#include "platform/text.h"

namespace kvo {

namespace {

// One row of kTexts: the language's name as the language file spells it, its series number, and
// its texts in the order of the UninstallText enumerators.
struct LanguageTexts {
  std::u16string_view language;
  std::u16string_view series;  // of the engine's language file
  // Indexed by static_cast of UninstallText, so the nine entries must stay in the enumerators'
  // order. A new enumerator needs a text in every row and a larger array size.
  std::array<std::u16string_view, 9> texts;  // by UninstallText
};

// The first is English, the fallback.
constexpr LanguageTexts kTexts[] = {
    {u"ENGLISH", u"1000",
     {u"%1 Uninstall", u"Are you sure you want to completely remove %1 and all of its components?",
      u"%1 was successfully removed from your computer.",
      u"%1 could not be removed completely. These items could not be removed:",
      u"Close any program that may be using them and run the uninstall again.",
      u"These uninstall programs could not be run:",
      u"Another uninstall is in progress. Please wait until it has finished and try again.",
      u"These account rights could not be changed back:",
      u"The permissions of these could not be put back:"}},
    {u"CHINESE (SIMPLIFIED)", u"2000",
     {u"%1 卸载", u"确实要完全删除 %1 及其所有组件吗？", u"已成功从您的计算机中删除 %1。",
      u"无法完全删除 %1。以下项目无法删除：", u"请关闭可能正在使用这些项目的所有程序，然后再次运行卸载。",
      u"无法运行以下卸载程序：", u"另一个卸载正在进行。请等待其完成后重试。",
      u"无法还原以下帐户权限：",
      u"无法还原以下对象的权限："}},
    {u"CHINESE (TRADITIONAL)", u"3000",
     {u"%1 解除安裝", u"確定要完全移除 %1 及其所有元件嗎？", u"已成功從您的電腦移除 %1。",
      u"無法完全移除 %1。下列項目無法移除：", u"請關閉可能正在使用這些項目的所有程式，然後再次執行解除安裝。",
      u"無法執行下列解除安裝程式：", u"另一個解除安裝正在進行中。請等候其完成後再試一次。",
      u"無法還原下列帳戶權限：",
      u"無法還原下列物件的權限："}},
    {u"DUTCH", u"4000",
     {u"%1 verwijderen", u"Weet u zeker dat u %1 en alle onderdelen ervan volledig wilt verwijderen?",
      u"%1 is van uw computer verwijderd.",
      u"%1 kon niet volledig worden verwijderd. Deze onderdelen konden niet worden verwijderd:",
      u"Sluit alle programma's die ze mogelijk gebruiken en voer het verwijderen opnieuw uit.",
      u"Deze verwijderprogramma's konden niet worden uitgevoerd:",
      u"Er wordt al een ander programma verwijderd. Wacht tot dit is voltooid en probeer het opnieuw.",
      u"Deze accountrechten konden niet worden teruggezet:",
      u"De machtigingen hiervan konden niet worden teruggezet:"}},
    {u"FRENCH", u"5000",
     {u"Désinstallation de %1", u"Voulez-vous vraiment supprimer complètement %1 et tous ses composants\u00A0?",
      u"%1 a été supprimé de votre ordinateur.",
      u"%1 n'a pas pu être supprimé complètement. Ces éléments n'ont pas pu être supprimés\u00A0:",
      u"Fermez tout programme susceptible de les utiliser, puis relancez la désinstallation.",
      u"Ces programmes de désinstallation n'ont pas pu être exécutés\u00A0:",
      u"Une autre désinstallation est en cours. Attendez qu'elle soit terminée, puis réessayez.",
      u"Ces droits de compte n'ont pas pu être rétablis\u00A0:",
      u"Les autorisations de ces éléments n'ont pas pu être rétablies\u00A0:"}},
    {u"GERMAN", u"6000",
     {u"%1 deinstallieren", u"Möchten Sie %1 und alle zugehörigen Komponenten wirklich vollständig entfernen?",
      u"%1 wurde erfolgreich von Ihrem Computer entfernt.",
      u"%1 konnte nicht vollständig entfernt werden. Diese Elemente konnten nicht entfernt werden:",
      u"Schließen Sie alle Programme, die sie verwenden könnten, und führen Sie die Deinstallation erneut aus.",
      u"Diese Deinstallationsprogramme konnten nicht ausgeführt werden:",
      u"Eine andere Deinstallation wird gerade ausgeführt. Warten Sie, bis sie abgeschlossen ist, und versuchen Sie "
      u"es dann erneut.",
      u"Diese Kontorechte konnten nicht zurückgesetzt werden:",
      u"Die Berechtigungen dieser Objekte konnten nicht wiederhergestellt werden:"}},
    {u"ITALIAN", u"7000",
     {u"Disinstallazione di %1", u"Rimuovere completamente %1 e tutti i relativi componenti?",
      u"%1 è stato rimosso dal computer.",
      u"Impossibile rimuovere completamente %1. Non è stato possibile rimuovere questi elementi:",
      u"Chiudere i programmi che potrebbero utilizzarli ed eseguire di nuovo la disinstallazione.",
      u"Non è stato possibile eseguire questi programmi di disinstallazione:",
      u"È in corso un'altra disinstallazione. Attenderne il completamento e riprovare.",
      u"Non è stato possibile ripristinare questi diritti dell'account:",
      u"Non è stato possibile ripristinare le autorizzazioni di questi elementi:"}},
    {u"JAPANESE", u"8000",
     {u"%1 のアンインストール", u"%1 とそのすべてのコンポーネントを完全に削除しますか？",
      u"%1 はコンピューターから削除されました。", u"%1 を完全には削除できませんでした。次の項目を削除できませんでした:",
      u"これらを使用している可能性のあるプログラムを閉じてから、もう一度アンインストールを実行してください。",
      u"次のアンインストール プログラムを実行できませんでした:",
      u"別のアンインストールが実行中です。完了するまで待ってから、もう一度お試しください。",
      u"次のアカウントの権利を元に戻せませんでした:",
      u"次のアクセス許可を元に戻せませんでした:"}},
    {u"KOREAN", u"9000",
     {u"%1 제거", u"%1 및 모든 구성 요소를 완전히 제거하시겠습니까?", u"%1을(를) 컴퓨터에서 제거했습니다.",
      u"%1을(를) 완전히 제거하지 못했습니다. 다음 항목을 제거하지 못했습니다:",
      u"이 항목을 사용 중일 수 있는 프로그램을 모두 닫은 후 제거를 다시 실행하십시오.",
      u"다음 제거 프로그램을 실행하지 못했습니다:",
      u"다른 제거 작업이 진행 중입니다. 완료될 때까지 기다린 후 다시 시도하십시오.",
      u"다음 계정 권한을 되돌리지 못했습니다:",
      u"다음 항목의 사용 권한을 되돌리지 못했습니다:"}},
    {u"PORTUGUESE", u"10000",
     {u"Desinstalação de %1", u"Tem certeza de que deseja remover completamente %1 e todos os seus componentes?",
      u"%1 foi removido do computador.",
      u"Não foi possível remover %1 completamente. Estes itens não puderam ser removidos:",
      u"Feche os programas que possam estar usando esses itens e execute a desinstalação novamente.",
      u"Estes programas de desinstalação não puderam ser executados:",
      u"Outra desinstalação está em andamento. Aguarde até que ela termine e tente novamente.",
      u"Estes direitos de conta não puderam ser restaurados:",
      u"As permissões destes itens não puderam ser restauradas:"}},
    {u"RUSSIAN", u"11000",
     {u"Удаление %1", u"Вы действительно хотите полностью удалить %1 и все его компоненты?",
      u"Программа %1 удалена с компьютера.", u"Не удалось полностью удалить %1. Не удалось удалить следующие элементы:",
      u"Закройте все программы, которые могут их использовать, и запустите удаление ещё раз.",
      u"Не удалось запустить следующие программы удаления:",
      u"Уже выполняется другое удаление. Дождитесь его завершения и повторите попытку.",
      u"Не удалось вернуть следующие права учётных записей:",
      u"Не удалось восстановить разрешения следующих объектов:"}},
    {u"SPANISH", u"12000",
     {u"Desinstalación de %1", u"¿Está seguro de que desea quitar por completo %1 y todos sus componentes?",
      u"%1 se ha quitado del equipo.", u"%1 no se pudo quitar por completo. No se pudieron quitar estos elementos:",
      u"Cierre los programas que puedan estar usándolos y vuelva a ejecutar la desinstalación.",
      u"No se pudieron ejecutar estos programas de desinstalación:",
      u"Hay otra desinstalación en curso. Espere a que termine e inténtelo de nuevo.",
      u"No se pudieron restablecer estos derechos de cuenta:",
      u"No se pudieron restablecer los permisos de estos elementos:"}},
};

// Matches the trimmed name without regard to case, so " german " finds GERMAN, and any name not in
// the table gets the English row. The series number is not consulted here, so callers pass the
// name that InstalledLanguage returned.
const LanguageTexts& TextsFor(std::u16string_view languageName) {
  // The first row whose name matches is taken; the twelve row names are all different.
  for (const LanguageTexts& texts : kTexts)
    if (EqualsNoCase(texts.language, TrimSpaces(languageName))) return texts;
  return kTexts[0];
}

}  // namespace

// The name is tried against every row before any series is, so a known name wins over a series
// that points to another row. The series is compared as text after trimming, not as a number:
// "6000" finds GERMAN but "06000" falls to English. The result is always a name from the table,
// ready for UninstallMessage.
std::u16string InstalledLanguage(std::u16string_view languageName, std::u16string_view languageSeries) {
  for (const LanguageTexts& texts : kTexts)
    if (EqualsNoCase(texts.language, TrimSpaces(languageName))) return std::u16string(texts.language);
  // Reached only when the name matched no row, an empty name included.
  for (const LanguageTexts& texts : kTexts)
    if (texts.series == TrimSpaces(languageSeries)) return std::u16string(texts.language);
  return std::u16string(kTexts[0].language);
}

std::u16string UninstallMessage(std::u16string_view languageName, UninstallText text, std::u16string_view programName) {
  // The enumerator's value is the index: Confirm is 1, so it takes the second text of the row.
  const std::u16string_view pattern = TextsFor(languageName).texts[static_cast<size_t>(text)];
  // Copied out of the table's view so that the placeholder can be replaced in place.
  std::u16string out(pattern);
  // Only the first "%1" is replaced, and a text without one, such as a list heading, comes back
  // unchanged. With the default empty program name, "%1 Uninstall" becomes " Uninstall".
  if (const size_t at = out.find(u"%1"); at != std::u16string::npos) out.replace(at, 2, programName);
  return out;
}

}  // namespace kvo
