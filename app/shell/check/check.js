// The check page's script: a client of the bridge, the page-policy probes (their results are
// what the page itself saw, because a driver's own scripts are not bound by the policy), the
// window buttons, the event log, drag and drop, and one call of `tags` once loaded.

// One call over the bridge: the answer arrives as JSON text; a rejection is always the failure's
// text as a plain string.
function call(cmd, args = {}) {
  return window.webkit.messageHandlers.ombrelin.postMessage({ cmd, args }).then(
    (answer) => JSON.parse(answer),
    (failure) => {
      throw typeof failure === 'string' ? failure : failure?.message ?? String(failure);
    },
  );
}

const server = new URLSearchParams(location.search).get('server');
const check = { call, results: {}, violations: [], events: [], drops: 0, done: false };
window.check = check;

document.addEventListener('securitypolicyviolation', (event) => {
  check.violations.push({ directive: event.effectiveDirective, blocked: event.blockedURI });
});

window.addEventListener('ombrelin:sync', (event) => {
  check.events.push(event.detail);
  document.getElementById('event-count').value = String(check.events.length);
  const item = document.createElement('li');
  const { type, ...rest } = event.detail ?? {};
  item.textContent = `${type} ${Object.values(rest).filter((value) => typeof value !== 'string' || value.length < 20).join(' ')}`;
  item.title = JSON.stringify(event.detail);
  document.getElementById('events').append(item);
});

const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves with 'load' or 'error' for an element that loads something.
function loadOutcome(element, parent = document.body) {
  return new Promise((resolve) => {
    element.addEventListener('load', () => resolve('load'), { once: true });
    element.addEventListener('error', () => resolve('error'), { once: true });
    parent.append(element);
  });
}

async function fails(promise) {
  try {
    await promise;
    return false;
  } catch {
    return true;
  }
}

function webSocketFails(url) {
  return new Promise((resolve) => {
    let socket;
    try {
      socket = new WebSocket(url);
    } catch {
      resolve(true);
      return;
    }
    socket.addEventListener('open', () => { socket.close(); resolve(false); });
    socket.addEventListener('error', () => resolve(true));
  });
}

async function runProbes() {
  const results = check.results;
  results.inline_script_ran = window.inlineScriptRan === true;
  const inserted = document.createElement('script');
  inserted.textContent = 'window.insertedScriptRan = true;';
  document.head.append(inserted);
  results.eval_blocked = await fails((async () => eval('1 + 1'))());
  results.inline_style_applies = getComputedStyle(document.getElementById('style-probe')).color === 'rgb(196, 81, 31)';
  results.fetch_own_origin_blocked = await fails(fetch('/check.css'));
  if (server) {
    document.getElementById('plain-link').href = `${server}/plain-link`;
    const script = document.createElement('script');
    script.src = `${server}/remote-script.js`;
    results.remote_script_blocked = (await loadOutcome(script, document.head)) === 'error' && !window.remoteScriptRan;
    const frame = document.createElement('iframe');
    frame.src = `${server}/remote-frame.html`;
    document.body.append(frame);
    results.fetch_server_blocked = await fails(fetch(`${server}/fetch`));
    results.websocket_blocked = await webSocketFails(`${server.replace(/^http/, 'ws')}/socket`);
    const image = new Image();
    image.src = `${server}/image.png`;
    results.remote_image_loads = (await loadOutcome(image)) === 'load';
    await settle(300);
    results.remote_frame_blocked = check.violations.some((v) => v.directive === 'frame-src');
    frame.remove();
  }
  results.inserted_script_blocked = window.insertedScriptRan !== true;
  check.done = true;
  document.body.dataset.probes = 'done';
  showProbes();
}

function showProbes() {
  const body = document.querySelector('#probes tbody');
  body.replaceChildren();
  for (const [name, passed] of Object.entries(check.results)) {
    const row = body.insertRow();
    row.insertCell().textContent = name.replaceAll('_', ' ');
    const cell = row.insertCell();
    cell.className = `result ${passed ? 'pass' : 'fail'}`;
    cell.textContent = passed ? 'yes' : 'no';
  }
  if (!server) {
    const row = body.insertRow();
    row.insertCell().textContent = 'remote probes (no probe server given)';
    row.insertCell().className = 'result';
  }
}

// Attempts of the page to leave its origin; the shell keeps it where it is.
check.leaveByLocation = () => {
  location.href = `${server ?? 'https://example.test'}/location-change`;
};

function wireButtons() {
  const operations = { minimize: 'window.minimize', maximize: 'window.toggle_maximize', close: 'window.close' };
  for (const [id, operation] of Object.entries(operations)) {
    document.getElementById(id).addEventListener('click', () => call(`shell:${operation}`));
  }
}

function wireDragAndDrop() {
  const row = document.getElementById('drag-row');
  const target = document.getElementById('drop-target');
  row.addEventListener('dragstart', (event) => event.dataTransfer.setData('text/plain', 'row-1'));
  target.addEventListener('dragover', (event) => {
    event.preventDefault();
    target.classList.add('over');
  });
  target.addEventListener('dragleave', () => target.classList.remove('over'));
  target.addEventListener('drop', (event) => {
    event.preventDefault();
    target.classList.remove('over');
    check.drops += 1;
    check.lastDrop = event.dataTransfer.getData('text/plain');
    document.getElementById('drop-count').value = String(check.drops);
  });
}

wireButtons();
wireDragAndDrop();
call('tags').then(
  (tags) => { check.tags = tags; document.getElementById('tags').value = tags.map((tag) => tag.name).join(', '); },
  (failure) => { check.tagsError = failure; document.getElementById('tags').value = failure; },
);
runProbes();
