// English dates as ICU writes them: whether a comma follows the weekday differs between ICU
// versions (the system's, which the web view uses, and Node's own), so the tests accept both.
export function englishDate(text: string): RegExp {
  const escaped = text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return new RegExp(`^${escaped.replace(/(day|Mon|Tue|Wed|Thu|Fri|Sat|Sun),? /g, '$1,? ')}$`);
}
