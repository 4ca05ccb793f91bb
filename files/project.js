// Opening and saving project files (the format itself is in plnk.js). Plain JSON project files
// open too.
import { S, setS, RESULT, setResult } from '../model/state.js';
import { save, stateFrom } from '../model/storage.js';
import { T } from '../i18n/lang.js';
import { UI } from '../model/hooks.js';
import { say, download, envKind, safeName, flashButton, shownExpProj } from './dialogs.js';
import { plnkPack, plnkUnpack } from './plnk.js';

export * from './plnk.js';

const isRecord = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

/** What a readable file must hold to be a project. */
export function isProjectData(d) {
  return isRecord(d) && Array.isArray(d.pieces) && Array.isArray(d.sheets) && isRecord(d.settings);
}

/**
 * Reads a project file's text, and on success replaces the whole state, clears the result,
 * redraws and saves. A file the next start would not load (`stateFrom`) is refused; one that
 * still breaks the redraw leaves the open project as it was.
 * @returns {boolean}
 */
export function openProjectText(text) {
  const r = plnkUnpack(text);
  let data;
  if (r.ok) {
    data = r.data;
  } else if (r.reason === 'corrupt') {
    say(T('projCorrupt'));
    return false;
  } else {
    try {
      data = JSON.parse(String(text == null ? '' : text).replace(/^\uFEFF/, ''));
    } catch {
      say(T('projUnreadable'));
      return false;
    }
  }
  // The test the next start applies to the stored state: a file it would throw away never opens.
  const next = isProjectData(data) ? stateFrom(data) : null;
  if (!next) {
    say(T('projNotOurs'));
    return false;
  }
  const prevS = S;
  const prevR = RESULT;
  next.lang = prevS && prevS.lang ? prevS.lang : next.lang;
  setS(next);
  setResult(null);
  try {
    UI.renderAll();
  } catch {
    setS(prevS);
    setResult(prevR);
    try { UI.renderAll(); } catch { /* the previous state drew before; the error trap shows the rest */ }
    say(T('projNotOurs'));
    return false;
  }
  save();
  say(T('projOpened'));
  return true;
}

/**
 * Opens a project from a chosen file; without one, asks for it with the file chooser.
 * @param {Blob} [file]
 * @returns {Promise<boolean>}
 */
export function openProject(file) {
  if (file) {
    return Promise.resolve()
      .then(() => file.text())
      .then((text) => openProjectText(String(text).replace(/^\uFEFF/, '')), () => {
        say(T('projUnreadable'));
        return false;
      });
  }
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = '.plnk,.json';
    input.style.display = 'none';
    input.addEventListener('change', () => {
      const f = input.files && input.files[0];
      input.remove();
      if (f) openProject(f).then(resolve);
      else resolve(false);
    });
    document.body.appendChild(input);
    input.click();
  });
}

/** File name of a project saved now. */
export function projectFileName(now = new Date()) {
  const p = S && S.project != null ? String(S.project) : '';
  return `${p ? safeName(p) : T('fileProj')}-${now.toISOString().slice(0, 10)}.plnk`;
}

/** Saves the whole state as a project file by the best route. */
export function saveProject() {
  const started = download(projectFileName(), plnkPack(S), 'application/octet-stream');
  // The desktop and mobile routes flash once the file is written; a browser only starts it.
  if (started && envKind() === 'web') flashButton(shownExpProj());
}

