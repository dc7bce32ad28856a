; VIDEOMEM.KMD - display memory and the display controller. The equipment list (INT 11h) names
; the primary display; its adapter's memory (16 KB at B800h for colour graphics, 4 KB at B000h
; for monochrome) must answer, and the other adapter's is tested too when it answers. Memory
; is taken 256 bytes at a time with interrupts off: saved, filled and read back with 0000h,
; FFFFh, 5555h, AAAAh and an address pattern, and put back, so the screen is only touched for
; moments. The 6845's cursor address registers (R14, R15) must hold what is written to them.
        bits 16
        org 0
%include "kmd.inc"

TESTNUM         equ 6
CHUNK_WORDS     equ 128
MAX_LINES       equ 8

; An adapter: memory segment, size in words, CRTC index port, name.
struc adapter
        .memory resw 1
        .words  resw 1
        .crtc   resw 1
        .name   resw 1
endstruc

start:  kmd_enter
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
interrogate:
        kmd_return RESULT_OK

run:    mov word [bad_words], 0
        mov word [lines], 0
        int 11h
        and al, 30h
        cmp al, 30h
        je .mono
        test al, al
        jz .own_rom
        mov si, color                   ; colour graphics primary, monochrome optional
        mov byte [must_answer], 1
        call test_adapter
        mov si, mono
        mov byte [must_answer], 0
        call test_adapter
        jmp .summary
.mono:  mov si, mono
        mov byte [must_answer], 1
        call test_adapter
        mov si, color
        mov byte [must_answer], 0
        call test_adapter
        jmp .summary
.own_rom:                               ; an adapter with its own ROM: test what answers
        mov byte [must_answer], 0
        mov si, color
        call test_adapter
        mov si, mono
        call test_adapter
        cmp byte [found], 0
        jne .summary
        mov si, t_none
        call kmd_error
.summary:
        mov ax, [bad_words]
        sub ax, [lines]
        jbe .done
        mov si, t_more
        call kmd_put
        call kmd_dec
        mov si, t_more2
        call kmd_put
.done:  kmd_finish desc

; test_adapter: the adapter at SI (must_answer: it must be there).
test_adapter:
        mov [adp], si
        mov es, [si + adapter.memory]
        call ram_present
        jnc .there
        cmp byte [must_answer], 0
        je .ret
        push ax
        mov si, [adp]
        mov si, [si + adapter.name]
        call kmd_error
        mov si, t_absent
        call kmd_put
        mov ax, es
        call kmd_hex16
        mov si, t_absent2
        call kmd_put
        pop ax
        call kmd_hex16
        mov si, t_endh
        call kmd_put
.ret:   ret
.there: mov byte [found], 1
        xor bx, bx                      ; offset of the chunk
        mov si, [adp]
        mov cx, [si + adapter.words]
.chunk: push cx
        call test_chunk
        pop cx
        add bx, CHUNK_WORDS * 2
        sub cx, CHUNK_WORDS
        ja .chunk
        call test_crtc
        ret

; ram_present: ES:0000 holds AA55h for a moment (the word is put back). CF when it does not;
; AX = what was read.
ram_present:
        pushf
        cli
        mov dx, [es:0]
        mov word [es:0], 0AA55h
        push cx                         ; an unrelated bus cycle between write and read
        pop cx
        mov ax, [es:0]
        mov [es:0], dx
        popf
        cmp ax, 0AA55h
        je .yes
        stc
        ret
.yes:   clc
        ret

; test_chunk: CHUNK_WORDS words at ES:BX, saved, tested and put back with interrupts off.
test_chunk:
        pushf
        cli
        push ds
        push es
        pop ds
        mov si, bx
        push cs
        pop es
        mov di, saved
        mov cx, CHUNK_WORDS
        rep movsw
        push ds
        pop es
        pop ds
        mov si, patterns
.pat:   lodsw
        call fill_check
        cmp si, patterns_end
        jb .pat
        call address_check
        mov di, bx
        mov si, saved
        mov cx, CHUNK_WORDS
        rep movsw
        popf
        ret

; fill_check: the chunk at ES:BX filled with AX and read back.
fill_check:
        mov di, bx
        mov cx, CHUNK_WORDS
        rep stosw
        mov di, bx
        mov cx, CHUNK_WORDS
.scan:  repe scasw
        je .done
        call bad_word
        jcxz .done
        jmp .scan
.done:  ret

; address_check: each word of the chunk gets its own offset, then all are read back.
address_check:
        mov di, bx
        mov cx, CHUNK_WORDS
.fill:  mov ax, di
        stosw
        loop .fill
        mov di, bx
        mov cx, CHUNK_WORDS
.check: mov ax, di
        scasw
        je .good
        call bad_word
.good:  loop .check
        ret

; bad_word: ES:DI-2 did not read back AX. Keeps AX, CX, DI, ES.
bad_word:
        cmp word [bad_words], 0FFFFh
        je .count
        inc word [bad_words]
.count: cmp word [lines], MAX_LINES
        jae .ret
        inc word [lines]
        pusha
        mov bx, ax
        mov si, [adp]
        mov si, [si + adapter.name]
        call kmd_error
        mov si, t_bad
        call kmd_put
        mov ax, es
        call kmd_hex16
        mov si, t_colon
        call kmd_put
        sub di, 2
        mov ax, di
        call kmd_hex16
        mov cx, [es:di]
        mov ax, bx
        call kmd_mismatch
        popa
.ret:   ret

; test_crtc: R14 and R15 of the adapter's 6845 keep two patterns; their values are put back.
test_crtc:
        mov si, [adp]
        mov dx, [si + adapter.crtc]
        pushf
        cli
        mov al, 14
        call crtc_read
        mov [cursor_hi], al
        mov al, 15
        call crtc_read
        mov [cursor_lo], al
        mov byte [crtc_bad], 0
        mov si, crtc_patterns
.pat:   lodsw                           ; AL for R14, AH for R15
        mov cx, ax
        mov ah, cl
        mov al, 14
        call crtc_write
        mov ah, ch
        mov al, 15
        call crtc_write
        mov al, 14
        call crtc_read
        mov ah, al
        mov al, 15
        call crtc_read
        xchg al, ah                     ; AX = R14:R15 as read, CX as written
        cmp al, cl
        jne .bad
        cmp ah, ch
        je .next
.bad:   mov [crtc_wrote], cx
        mov [crtc_readback], ax
        mov byte [crtc_bad], 1
.next:  cmp si, crtc_patterns_end
        jb .pat
        mov ah, [cursor_hi]
        mov al, 14
        call crtc_write
        mov ah, [cursor_lo]
        mov al, 15
        call crtc_write
        popf
        cmp byte [crtc_bad], 0
        je .ret
        mov si, [adp]
        mov si, [si + adapter.name]
        call kmd_error
        mov si, t_crtc
        call kmd_put
        mov ax, dx
        call kmd_hex16
        mov si, t_crtc2
        call kmd_put
        mov ax, [crtc_wrote]
        xchg al, ah
        call kmd_hex16
        mov si, t_read
        call kmd_put
        mov ax, [crtc_readback]
        xchg al, ah
        call kmd_hex16
        mov si, t_endh
        call kmd_put
.ret:   ret

; crtc_read: AL = register AL of the 6845 at index port DX. crtc_write: register AL = AH.
crtc_read:
        out dx, al
        inc dx
        jmp short $+2
        in al, dx
        dec dx
        ret
crtc_write:
        out dx, al
        inc dx
        mov al, ah
        jmp short $+2
        out dx, al
        dec dx
        ret

desc    db "DISPLAY ADAPTER MEMORY AND CRT CONTROLLER", 0
t_color db "COLOR GRAPHICS ADAPTER", 0
t_mono  db "MONOCHROME ADAPTER", 0
t_absent db ": DISPLAY MEMORY AT ", 0
t_absent2 db ":0000H DOES NOT ANSWER: WROTE AA55H, READ ", 0
t_none  db "NO DISPLAY MEMORY ANSWERS AT B000H OR B800H", 13, 10, 0
t_bad   db " MEMORY ERROR AT ", 0
t_colon db ":", 0
t_read  db "H, READ ", 0
t_endh  db "H", 13, 10, 0
t_crtc  db ": CURSOR REGISTERS R14/R15 OF THE 6845 AT PORT ", 0
t_crtc2 db "H: WROTE ", 0
t_more  db "DISPLAY MEMORY: ", 0
t_more2 db " MORE FAILED READS NOT LISTED", 13, 10, 0

color:  istruc adapter
        at adapter.memory,   dw 0B800h
        at adapter.words, dw 2000h
        at adapter.crtc,  dw 3D4h
        at adapter.name,  dw t_color
        iend
mono:   istruc adapter
        at adapter.memory,   dw 0B000h
        at adapter.words, dw 800h
        at adapter.crtc,  dw 3B4h
        at adapter.name,  dw t_mono
        iend

patterns dw 0000h, 0FFFFh, 5555h, 0AAAAh
patterns_end:
crtc_patterns db 15h, 55h, 2Ah, 0AAh    ; R14 holds six bits
crtc_patterns_end:

adp         dw 0
must_answer db 0
found       db 0
bad_words   dw 0
lines       dw 0
cursor_hi   db 0
cursor_lo   db 0
crtc_bad    db 0
crtc_wrote  dw 0
crtc_readback dw 0

        kmd_library
saved   times CHUNK_WORDS dw 0
