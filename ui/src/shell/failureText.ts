// Whatever a failed call carries, as text: WebKit rejects with an Error whose message is the text
// the shell or the back end wrote; the front end passes failures on as plain strings.
export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'object' && failure !== null && typeof (failure as { message?: unknown }).message === 'string') {
    return (failure as { message: string }).message;
  }
  return String(failure);
}
