// Loaded before every benchmark program on the peer interpreters: Kelpo's trace() is their print().
function trace(x) {
    print(x);
}
