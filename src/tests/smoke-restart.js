// Runs inside the page after a restart: the state of the first run must still be there.
(async () => {
  for (let i = 0; i < 200 && document.readyState !== 'complete'; i++) await new Promise((r) => setTimeout(r, 50));
  console.log('SMOKE storage', localStorage.getItem('plankora_smoke'));
  console.log('SMOKE done');
})();
